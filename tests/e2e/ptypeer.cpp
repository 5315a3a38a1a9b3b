/*
 * Lets a test play the device end of a pseudo-terminal. The constructor opens, grants and unlocks
 * a master and records the slave's path. write and read move bytes through the master, and
 * pullCable closes it, as the destructor also does.
 */
#include "ptypeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quavin::test {

PtyPeer::PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        // errno is read before close, which may overwrite it.
        const std::string reason = std::strerror(errno);
        if (master_ >= 0) ::close(master_);
        throw std::runtime_error("no pseudo-terminal: " + reason);
    }
    slavePath_ = ptsname(master_);
}

PtyPeer::~PtyPeer() {
    pullCable();
}

void PtyPeer::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string PtyPeer::read(size_t count, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        // Asks only for what is still missing: with count 10 and 7 bytes got, at most 3 are read,
        // so the result never exceeds count.
        const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n <= 0) break;  // EIO once the application has closed its side
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

void PtyPeer::pullCable() {
    if (master_ >= 0) ::close(master_);
    // Setting -1 makes a second call, such as the destructor's after an explicit pullCable, skip
    // the close.
    master_ = -1;
}

}  // namespace quavin::test
