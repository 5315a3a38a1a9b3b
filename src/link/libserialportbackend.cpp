/*
 * Wraps libserialport behind the SerialBackend and SerialPort interfaces. Before each tested call
 * it clears errno, then passes the call's result through checked. checked returns a non-negative
 * result, hands back a negative result when the library reports no code, and otherwise throws a
 * SerialError built from the library's code and a copy of its message. Port handles and
 * configurations are owned by wrapper objects whose destructors free them. Library text goes
 * through textFromLibrary, so names that are not UTF-8 still arrive as UTF-8.
 */
#include "libserialportbackend.h"

#include <libserialport.h>

#include <cerrno>
#include <stdexcept>

#include "utf8text.h"

namespace quavin {

namespace {

// Each byte below 0x80 is kept, and a higher byte becomes the two-byte UTF-8 form of the same code
// point, so 0xE9 becomes 0xC3 0xA9. The reserve covers the worst case, where every byte doubles.
std::string utf8FromLatin1(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// The library reports the OS error through errno; it is cleared before each
// tested call so that a code left by an earlier, unrelated failure is not
// taken for this call's.
void clearLastError() {
    errno = 0;
}

// The error rule for a tested call: a negative result with a non-zero library
// error code raises SerialError; with code 0 the negative result is returned.
// The library's last error, copied (its message is released here).
SerialError lastError() {
    const int code = sp_last_error_code();
    char* raw = sp_last_error_message();
    // The message is copied into a std::string before the library's buffer is freed on the next
    // line; a null message becomes empty text.
    std::string message = textFromLibrary(raw).value_or(std::string());
    sp_free_error_message(raw);
    return SerialError(code, std::move(message));
}

int checked(int result) {
    if (result >= 0) return result;
    // A negative result with code 0 is handed back so the caller can test it itself, as
    // readConfig, listPorts and portByName do.
    if (sp_last_error_code() == 0) return result;
    throw lastError();
}

struct PortListDeleter {
    void operator()(sp_port** list) const { sp_free_port_list(list); }
};

class LibSerialPortConfig : public SerialConfig {
public:
    explicit LibSerialPortConfig(sp_port_config* config) : config_(config) {}
    ~LibSerialPortConfig() override { sp_free_config(config_); }
    LibSerialPortConfig(const LibSerialPortConfig&) = delete;
    LibSerialPortConfig& operator=(const LibSerialPortConfig&) = delete;

    void setFlowControlNone() override {
        clearLastError();
        checked(sp_set_config_flowcontrol(config_, SP_FLOWCONTROL_NONE));
    }

    sp_port_config* get() const { return config_; }

private:
    sp_port_config* config_;
};

class LibSerialPort : public SerialPort {
public:
    explicit LibSerialPort(sp_port* port) : port_(port) {}
    ~LibSerialPort() override {
        if (open_) sp_close(port_);
        sp_free_port(port_);
    }
    LibSerialPort(const LibSerialPort&) = delete;
    LibSerialPort& operator=(const LibSerialPort&) = delete;

    std::string name() const override {
        return textFromLibrary(sp_get_port_name(port_)).value_or(std::string());
    }
    std::optional<std::string> usbProduct() override {
        return textFromLibrary(sp_get_port_usb_product(port_));
    }
    std::optional<std::string> usbSerial() override {
        return textFromLibrary(sp_get_port_usb_serial(port_));
    }

    bool open() override {
        clearLastError();
        const bool opened = sp_open(port_, SP_MODE_READ_WRITE) == SP_OK;
        // Only failures overwrite openFailure_, so it keeps the reason for the most recent failed
        // open even after a later success.
        if (!opened) openFailure_ = lastError();
        // A failed attempt on a port that is already open leaves open_ true, so the destructor
        // still closes it.
        open_ = open_ || opened;
        return opened;
    }
    SerialError openFailure() const override { return openFailure_; }
    int readableHandle() override {
        int handle = -1;
        // A closed port, or one whose handle the library cannot give, reports -1 so callers fall
        // back to waiting on a timer.
        if (!open_ || sp_get_port_handle(port_, &handle) != SP_OK) return -1;
        return handle;
    }
    void flush() override { sp_flush(port_, SP_BUF_BOTH); }

    std::unique_ptr<SerialConfig> readConfig() override {
        sp_port_config* raw = nullptr;
        clearLastError();
        if (checked(sp_new_config(&raw)) < 0 || raw == nullptr) return nullptr;
        // The configuration is owned before sp_get_config runs, so if that call throws, the
        // wrapper's destructor still frees it.
        auto config = std::make_unique<LibSerialPortConfig>(raw);
        // A port that is not open fails here without an error code; the
        // configuration then stays empty, and applying it changes nothing.
        clearLastError();
        checked(sp_get_config(port_, raw));
        return config;
    }

    void applyConfig(SerialConfig& config) override {
        // Only a configuration made by this backend holds an sp_port_config. One from another
        // backend, such as the terminal port's, is rejected with std::invalid_argument rather than
        // SerialError.
        auto* own = dynamic_cast<LibSerialPortConfig*>(&config);
        if (own == nullptr) {
            throw std::invalid_argument("configuration from another serial backend");
        }
        clearLastError();
        checked(sp_set_config(port_, own->get()));
    }

    void close() override {
        sp_close(port_);
        // Clearing open_ keeps the destructor from closing the port a second time.
        open_ = false;
    }

    int inputWaiting() override {
        clearLastError();
        return checked(sp_input_waiting(port_));
    }

    int blockingWrite(std::span<const uint8_t> bytes, unsigned timeoutMs) override {
        clearLastError();
        return checked(sp_blocking_write(port_, bytes.data(), bytes.size(), timeoutMs));
    }
    int nonblockingWrite(std::span<const uint8_t> bytes) override {
        clearLastError();
        return checked(sp_nonblocking_write(port_, bytes.data(), bytes.size()));
    }
    int blockingRead(std::span<uint8_t> into, unsigned timeoutMs) override {
        clearLastError();
        return checked(sp_blocking_read(port_, into.data(), into.size(), timeoutMs));
    }

private:
    sp_port* port_;
    bool open_ = false;
    SerialError openFailure_{0, "the port could not be opened"};
};

}  // namespace

std::optional<std::string> textFromLibrary(const char* text) {
    // Valid UTF-8 is copied unchanged and anything else is read byte by byte as Latin-1, so a name
    // that is already UTF-8 is never encoded twice.
    if (text == nullptr) return std::nullopt;
    const std::string_view view(text);
    if (isUtf8(view)) return std::string(view);
    return utf8FromLatin1(view);
}

std::vector<std::string> LibSerialPortBackend::listPorts() {
    sp_port** raw = nullptr;
    clearLastError();
    if (checked(sp_list_ports(&raw)) < 0 || raw == nullptr) return {};
    // From here on the list is freed on every exit, including an exception thrown while names are
    // read.
    const std::unique_ptr<sp_port*, PortListDeleter> list(raw);
    std::vector<std::string> names;
    // The library's list ends at a null entry; a port whose name comes back null is left out
    // rather than listed as empty.
    for (sp_port** port = raw; *port != nullptr; ++port) {
        if (auto name = textFromLibrary(sp_get_port_name(*port))) names.push_back(*std::move(name));
    }
    return names;
}

std::unique_ptr<SerialPort> LibSerialPortBackend::portByName(const std::string& name) {
    sp_port* raw = nullptr;
    clearLastError();
    if (checked(sp_get_port_by_name(name.c_str(), &raw)) < 0 || raw == nullptr) return nullptr;
    return std::make_unique<LibSerialPort>(raw);
}

}  // namespace quavin
