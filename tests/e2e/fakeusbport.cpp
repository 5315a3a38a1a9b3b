#include "fakeusbport.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quavin::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTtyClass = "/sys/class/tty";

std::string lastSystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text << '\n';  // sysfs attributes end in a line feed
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool sameMountNamespaceAsInit() {
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/ns/mnt", error);
    const auto init = fs::read_symlink("/proc/1/ns/mnt", error);
    return !error && self == init;
}

std::optional<std::string> mountFakeSysfs() {
    if (geteuid() != 0) return std::string(kSkipMark) + "not running as root";
    // The test's own namespace, even when started without unshare, so that the
    // tmpfs can never cover the host's /sys/class/tty. With threads already
    // running this fails; a namespace made by the test runner is then enough.
    if (unshare(CLONE_NEWNS) != 0 && sameMountNamespaceAsInit()) {
        return std::string(kSkipMark) + lastSystemError("unshare");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string(kSkipMark) + lastSystemError("making mounts private");
    }
    if (mount("tmpfs", kTtyClass, "tmpfs", 0, "mode=0755") != 0) {
        return std::string(kSkipMark) + lastSystemError("mounting tmpfs on /sys/class/tty");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> enterFakeSysfs() {
    static const std::optional<std::string> refusal = mountFakeSysfs();
    return refusal;
}

FakeUsbPort::FakeUsbPort(const std::string& target, std::optional<std::string> product,
                         std::string serial) {
    // symlink() is atomic, so two test processes never take the same name.
    for (int n = 90; n < 200 && path_.empty(); ++n) {
        const std::string name = "ttyACM" + std::to_string(n);
        const std::string path = "/dev/" + name;
        if (symlink(target.c_str(), path.c_str()) == 0) {
            name_ = name;
            path_ = path;
        } else if (errno != EEXIST) {
            throw std::runtime_error(lastSystemError("creating " + path));
        }
    }
    if (path_.empty()) throw std::runtime_error("no free /dev/ttyACMn name");

    // The layout the kernel gives a CDC-ACM device: the class entry links to the
    // interface's tty folder, whose `device` link leads to the interface; the
    // library climbs from there to the USB device folder holding the strings.
    const std::string device = "1-" + name_.substr(6);
    usbFolder_ = std::string(kTtyClass) + "/.dev/usb1/" + device;
    const std::string interface = device + ":1.0";
    const fs::path ttyFolder = fs::path(usbFolder_) / interface / "tty" / name_;
    fs::create_directories(ttyFolder);
    fs::create_directory_symlink("../../../" + interface, ttyFolder / "device");
    fs::create_directory_symlink(".dev/usb1/" + device + "/" + interface + "/tty/" + name_,
                                 fs::path(kTtyClass) / name_);
    if (product) writeFile(fs::path(usbFolder_) / "product", *product);
    writeFile(fs::path(usbFolder_) / "serial", serial);
    writeFile(fs::path(usbFolder_) / "busnum", "1");
    writeFile(fs::path(usbFolder_) / "devnum", name_.substr(6));
    writeFile(fs::path(usbFolder_) / "idVendor", "2341");
    writeFile(fs::path(usbFolder_) / "idProduct", "005e");
}

FakeUsbPort::~FakeUsbPort() {
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(fs::path(kTtyClass) / name_, ignored);
    fs::remove_all(usbFolder_, ignored);
}

}  // namespace quavin::test
