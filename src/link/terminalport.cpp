/*
 * Serves the SerialPort contract from a plain file descriptor. open() opens the device
 * non-blocking, then prepare() checks that it is a terminal, takes an exclusive flock and sets raw
 * mode without flow control; the descriptor is kept only when every step succeeds. Blocking reads
 * and writes loop on that descriptor and wait with poll for whatever time is left of the time-out.
 * TerminalConfig records only whether flow control should be switched off, and applyConfig acts on
 * that through termios.
 */
#include "terminalport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace quavin {

namespace {

SerialError errorFrom(int code) {
    return SerialError(code, std::strerror(code));
}

[[noreturn]] void raiseErrno() {
    throw errorFrom(errno);
}

// Milliseconds left of a time-out started at `start`; 0 when it has passed.
int millisecondsLeft(std::chrono::steady_clock::time_point start, unsigned timeoutMs) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // Example: with a 500 ms time-out and 120 ms spent, 380 is returned; once 500 ms or more have
    // passed, 0 is returned.
    return spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
}

// Clears the hardware and software flow control of a terminal's settings.
void withoutFlowControl(termios& settings) {
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
}

class TerminalConfig : public SerialConfig {
public:
    explicit TerminalConfig(bool readable) : readable_(readable) {}
    void setFlowControlNone() override { flowControlNone_ = true; }
    // A configuration read from a closed port is empty: applying it changes nothing.
    bool changesFlowControl() const { return readable_ && flowControlNone_; }

private:
    bool readable_;
    bool flowControlNone_ = false;
};

class TerminalPort : public SerialPort {
public:
    explicit TerminalPort(std::string path) : path_(std::move(path)) {}
    ~TerminalPort() override { close(); }
    TerminalPort(const TerminalPort&) = delete;
    TerminalPort& operator=(const TerminalPort&) = delete;

    std::string name() const override { return path_; }
    std::optional<std::string> usbProduct() override { return std::nullopt; }
    std::optional<std::string> usbSerial() override { return std::nullopt; }

    bool open() override {
        // A second open on the same object fails with EBUSY, the code a port held by another
        // program gives.
        if (fd_ >= 0) {
            openFailure_ = errorFrom(EBUSY);
            return false;
        }
        // O_NOCTTY keeps the device from becoming this process's controlling terminal. O_NONBLOCK
        // makes open, read and write return at once, so the loops below do their own waiting.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            openFailure_ = errorFrom(errno);
            return false;
        }
        // If any preparation step fails, the descriptor is closed and its errno kept, so open()
        // never leaves a half-prepared device held.
        const int failure = prepare(fd);
        if (failure != 0) {
            ::close(fd);
            openFailure_ = errorFrom(failure);
            return false;
        }
        fd_ = fd;
        return true;
    }
    SerialError openFailure() const override { return openFailure_; }

    void flush() override {
        if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
    }

    std::unique_ptr<SerialConfig> readConfig() override {
        return std::make_unique<TerminalConfig>(fd_ >= 0);
    }

    void applyConfig(SerialConfig& config) override {
        auto* own = dynamic_cast<TerminalConfig*>(&config);
        // A configuration from another backend, or one read while the port was closed or never
        // given setFlowControlNone, leaves the device untouched.
        if (own == nullptr || !own->changesFlowControl()) return;
        termios settings{};
        // The current settings are read again so that only the flow-control bits change. If the
        // port was closed after the configuration was read, this call fails and raises.
        if (::tcgetattr(fd_, &settings) != 0) raiseErrno();
        withoutFlowControl(settings);
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0) raiseErrno();
    }

    void close() override {
        if (fd_ < 0) return;
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

    int inputWaiting() override {
        int count = 0;
        if (::ioctl(openHandle(), FIONREAD, &count) != 0) raiseErrno();
        return count;
    }

    int blockingWrite(std::span<const uint8_t> bytes, unsigned timeoutMs) override {
        const auto start = std::chrono::steady_clock::now();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(openHandle(), bytes.data() + done, bytes.size() - done);
            if (wrote > 0) {
                done += static_cast<std::size_t>(wrote);
                continue;
            }
            // EAGAIN (output queue full), EINTR and a zero-byte write all fall through to wait for
            // writability. Example: for 100 bytes, if 64 are written and then EAGAIN follows, poll
            // waits for the rest of the time-out and the loop retries the last 36.
            if (wrote < 0 && errno != EAGAIN && errno != EINTR) raiseErrno();
            const int left = millisecondsLeft(start, timeoutMs);
            // When time runs out, the count written so far is returned, which may be short of the
            // request.
            if (left == 0 || !ready(POLLOUT, left)) break;
        }
        return static_cast<int>(done);
    }

    int nonblockingWrite(std::span<const uint8_t> bytes) override {
        const ssize_t wrote = ::write(openHandle(), bytes.data(), bytes.size());
        if (wrote >= 0) return static_cast<int>(wrote);
        // A full queue counts as zero bytes accepted rather than as an error.
        if (errno == EAGAIN) return 0;
        raiseErrno();
    }

    // Ends early, with what arrived, when the far end has gone (the next
    // bytes-waiting query then fails), as the library's read does.
    int blockingRead(std::span<uint8_t> into, unsigned timeoutMs) override {
        const auto start = std::chrono::steady_clock::now();
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t got = ::read(openHandle(), into.data() + done, into.size() - done);
            if (got > 0) {
                done += static_cast<std::size_t>(got);
                continue;
            }
            // A zero-byte read or EIO means the far end has closed, so what arrived is returned
            // instead of raising.
            if (got == 0 || (errno == EIO)) break;
            if (errno != EAGAIN && errno != EINTR) raiseErrno();
            const int left = millisecondsLeft(start, timeoutMs);
            if (left == 0 || !ready(POLLIN, left)) break;
        }
        return static_cast<int>(done);
    }

    int readableHandle() override { return fd_; }

private:
    // Raw mode without flow control, held exclusively; the errno value of
    // the first step that fails, 0 when all went well.
    static int prepare(int fd) {
        if (::isatty(fd) == 0) return ENOTTY;
        // When another holder has the lock, flock gives EWOULDBLOCK, which is reported as EBUSY so
        // the caller sees the same code as for a busy serial port.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
        termios settings{};
        if (::tcgetattr(fd, &settings) != 0) return errno;
        ::cfmakeraw(&settings);
        withoutFlowControl(settings);
        settings.c_cflag |= CLOCAL | CREAD;
        // VMIN and VTIME of zero make a read return at once with whatever is buffered, leaving all
        // waiting to poll.
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
        return 0;
    }

    int openHandle() const {
        if (fd_ < 0) throw errorFrom(EBADF);
        return fd_;
    }

    // True when the handle is ready for `events` within `timeoutMs`.
    bool ready(short events, int timeoutMs) const {
        pollfd one{fd_, events, 0};
        const int result = ::poll(&one, 1, timeoutMs);
        // An interrupted poll counts as not ready, which ends the calling read or write loop
        // early.
        if (result < 0 && errno != EINTR) raiseErrno();
        return result > 0;
    }

    std::string path_;
    int fd_ = -1;
    SerialError openFailure_{0, "the port could not be opened"};
};

}  // namespace

bool isCharacterDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

std::unique_ptr<SerialPort> makeTerminalPort(std::string path) {
    return std::make_unique<TerminalPort>(std::move(path));
}

}  // namespace quavin
