// The far end of a pseudo-terminal, driven by the test itself: it reads what the
// application sends and writes the instrument's answers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quavin::test {

class PtyPeer {
public:
    PtyPeer();  // throws std::runtime_error when no pseudo-terminal can be made
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The slave device, e.g. /dev/pts/3; it exists while the master is open.
    const std::string& slavePath() const { return slavePath_; }
    void write(std::string_view bytes);
    // Reads until `count` bytes have come or `limit` has passed.
    std::string read(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Closes the master: the slave sees a hang-up, as after a pulled cable.
    void pullCable();

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace quavin::test
