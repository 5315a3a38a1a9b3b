// A serial port that libserialport takes for a USB device: an entry in a
// private tmpfs over /sys/class/tty with the USB product and serial files, and
// a /dev/ttyACMn link to a pseudo-terminal. Root only; the mount stays inside
// this process's own mount namespace.
#pragma once

#include <optional>
#include <string>

namespace quavin::test {

// Every skip reason starts with this, so that ctest can report the test as skipped.
inline constexpr const char* kSkipMark = "fake USB sysfs unavailable: ";

// Enters a private mount namespace and mounts an empty tmpfs over
// /sys/class/tty, once per process. Returns why not when the system refuses.
std::optional<std::string> enterFakeSysfs();

class FakeUsbPort {
public:
    // Creates /dev/ttyACMn (the first free n from 90) as a link to `target`
    // and its USB device folder; no product file when `product` is empty.
    FakeUsbPort(const std::string& target, std::optional<std::string> product,
                std::string serial = "QV-0001");
    ~FakeUsbPort();
    FakeUsbPort(const FakeUsbPort&) = delete;
    FakeUsbPort& operator=(const FakeUsbPort&) = delete;

    // The name libserialport lists, e.g. /dev/ttyACM90.
    const std::string& path() const { return path_; }

private:
    std::string name_;
    std::string path_;
    std::string usbFolder_;
};

}  // namespace quavin::test
