/*
 * Lets one named path stand for the instrument. Listing yields only that path, and every port
 * returned is wrapped so that its USB product reads as the instrument's, which is what
 * findInstrumentPort tests. Lookups go to the wrapped backend first, and a character device that
 * backend cannot look up falls back to a terminal port. The wrapped backend is held by reference
 * and must outlive this one.
 */
#include "portoverridebackend.h"

#include "terminalport.h"

namespace quavin {

namespace {

// The wrapped port, reporting the instrument's USB product string.
class ProductOverridePort : public SerialPort {
public:
    explicit ProductOverridePort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

    std::string name() const override { return inner_->name(); }
    // The adapter's own product string is ignored, so any port given as the path passes the
    // product check.
    std::optional<std::string> usbProduct() override { return std::string(kInstrumentProduct); }
    std::optional<std::string> usbSerial() override { return inner_->usbSerial(); }
    bool open() override { return inner_->open(); }
    SerialError openFailure() const override { return inner_->openFailure(); }
    int readableHandle() override { return inner_->readableHandle(); }
    void flush() override { inner_->flush(); }
    std::unique_ptr<SerialConfig> readConfig() override { return inner_->readConfig(); }
    void applyConfig(SerialConfig& config) override { inner_->applyConfig(config); }
    void close() override { inner_->close(); }
    int inputWaiting() override { return inner_->inputWaiting(); }
    int blockingWrite(std::span<const uint8_t> bytes, unsigned timeoutMs) override {
        return inner_->blockingWrite(bytes, timeoutMs);
    }
    int nonblockingWrite(std::span<const uint8_t> bytes) override {
        return inner_->nonblockingWrite(bytes);
    }
    int blockingRead(std::span<uint8_t> into, unsigned timeoutMs) override {
        return inner_->blockingRead(into, timeoutMs);
    }

private:
    std::unique_ptr<SerialPort> inner_;
};

}  // namespace

PortOverrideBackend::PortOverrideBackend(SerialBackend& inner, std::string path)
    : inner_(inner), path_(std::move(path)) {}

std::vector<std::string> PortOverrideBackend::listPorts() {
    return {path_};
}

// libserialport describes only the ports that the kernel lists as serial
// devices; any other terminal device (a pseudo-terminal) gets the terminal port.
std::unique_ptr<SerialPort> PortOverrideBackend::portByName(const std::string& name) {
    std::unique_ptr<SerialPort> port;
    try {
        port = inner_.portByName(name);
    } catch (const SerialError&) {
        // A lookup error is swallowed only for a character device, which the terminal port may
        // still open; for any other path it propagates.
        if (!isCharacterDevice(name)) throw;
    }
    if (!port && isCharacterDevice(name)) port = makeTerminalPort(name);
    // A path that is neither found nor a character device gives null, just as a miss in the
    // wrapped backend does.
    if (!port) return nullptr;
    return std::make_unique<ProductOverridePort>(std::move(port));
}

}  // namespace quavin
