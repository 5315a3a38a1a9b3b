/*
 * Opens a pseudo-terminal pair, puts the slave side into raw mode and runs a server thread that
 * reads what the host writes on the master, passes it to the emulator and writes the answers back,
 * chunked and paced by the knobs. The knobs and the emulator are shared with other threads under
 * mutex_, and the server copies the knobs once per loop turn. A cable pull, whether pullCable() is
 * called or the knobs set it off part-way through an answer, ends serving and closes both
 * descriptors. The destructor stops the thread before it closes anything.
 */
#include "ptyinstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace quavin {

namespace {

// How long the server sleeps in poll() before it looks at the stop flag again.
constexpr int kPollMs = 10;

// Wraps the current errno into a std::system_error of the generic category, with the failing
// call's name as its message.
[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Resetting to -1 makes a second close a no-op, which happens after pullCable() or the server's
// own cut, and then again in the destructor.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Each failure after posix_openpt closes the master before throwing, so a failed construction
// keeps no descriptor open; the master is non-blocking, so serve()'s reads return at once.
PtyInstrument::PtyInstrument(FirmwareEmulator emulator, PtyKnobs knobs)
    : emulator_(std::move(emulator)), knobs_(knobs) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) throwErrno("posix_openpt");
    // errno is saved first because closeFd may overwrite it.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        const int error = errno;
        closeFd(master_);
        throw std::system_error(error, std::generic_category(), "grantpt/unlockpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master_, name.data(), name.size()) != 0) {
        closeFd(master_);
        throwErrno("ptsname_r");
    }
    slavePath_ = name.data();
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        const int error = errno;
        closeFd(master_);
        throw std::system_error(error, std::generic_category(), "open " + slavePath_);
    }
    // Raw: no echo of the command back to the host, no line-end translation
    // (answers carry "\r\n" and clock bytes may be 10 or 13).
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
    // Started last, once master_ and the emulator are fully set up for the thread that reads them.
    server_ = std::thread([this] { serve(); });
}

PtyInstrument::~PtyInstrument() {
    stopServing();
    closeFd(master_);
    closeFd(slave_);
}

// The server looks at stop_ once per loop turn, so joining can wait up to one poll timeout, or the
// 200 ms sleep before a cut.
void PtyInstrument::stopServing() {
    stop_ = true;
    if (server_.joinable()) server_.join();
}

// Serving stops before the descriptors close, so the thread never polls a closed descriptor.
void PtyInstrument::pullCable() {
    stopServing();
    closeFd(master_);
    closeFd(slave_);
}

void PtyInstrument::setKnobs(PtyKnobs knobs) {
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
}

std::vector<std::string> PtyInstrument::commandLog() const {
    std::lock_guard lock(mutex_);
    return emulator_.commandLog();
}

// Single loop: poll the master, feed input to the emulator, append its answer to `out`, write
// `out` in chunks no sooner than nextChunk, and cut the cable once `sent` reaches cutAt.
void PtyInstrument::serve() {
    using Clock = std::chrono::steady_clock;
    Bytes out;  // answer bytes not yet written to the host
    std::size_t sent = 0;
    std::optional<std::size_t> cutAt;  // the cable goes once `out` was sent up to here
    Clock::time_point nextChunk = Clock::now();
    std::array<uint8_t, 4096> input{};

    while (!stop_) {
        PtyKnobs knobs;
        {
            std::lock_guard lock(mutex_);
            knobs = knobs_;
        }
        const Clock::time_point now = Clock::now();
        const bool outstanding = sent < out.size();
        // Writing is allowed only when bytes are waiting and the chunk delay has passed.
        const bool mayWrite = outstanding && now >= nextChunk;
        int timeout = kPollMs;
        // Wakes just after the next chunk is due: due in 4 ms gives a 5 ms timeout, due in 30 ms
        // is clamped to 10, and a wait that rounds to 0 becomes 1.
        if (outstanding && !mayWrite) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextChunk - now).count();
            timeout = static_cast<int>(std::clamp<long long>(wait + 1, 1, kPollMs));
        }
        // POLLOUT is asked for only when a write is allowed; otherwise a writable master would end
        // every poll at once.
        pollfd watched{master_, static_cast<short>(POLLIN | (mayWrite ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watched, 1, timeout);
        // An EINTR or a timeout goes round again and rechecks stop_; any other poll error ends
        // serving.
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;

        if ((watched.revents & POLLIN) != 0) {
            const ssize_t got = ::read(master_, input.data(), input.size());
            if (got > 0) {
                std::lock_guard lock(mutex_);
                const Bytes answer =
                    emulator_.receive(std::span(input.data(), static_cast<std::size_t>(got)));
                // Once everything is sent, the buffer restarts at 0; otherwise the new answer goes
                // after the unsent tail.
                if (sent == out.size()) {
                    out.clear();
                    sent = 0;
                }
                const auto& received = emulator_.commandLog();
                // A cut is armed only for a non-empty answer whose logged command matches, or for
                // any command when the filter is empty. With 3 bytes unsent and a 20-byte answer,
                // afterBytes 5 gives cutAt 8.
                if (!answer.empty() && knobs.pullCable && !received.empty() &&
                    (knobs.pullCable->command.empty() ||
                     commandMatches(knobs.pullCable->command, received.back()))) {
                    cutAt = out.size() + std::min(knobs.pullCable->afterBytes, answer.size());
                }
                out.insert(out.end(), answer.begin(), answer.end());
            }
        }
        if ((watched.revents & POLLOUT) != 0 && sent < out.size()) {
            // Writes never go past cutAt, so the host receives exactly the part before the pull.
            const std::size_t left = (cutAt ? *cutAt : out.size()) - sent;
            const std::size_t size = knobs.chunkSize == 0 ? left : std::min(knobs.chunkSize, left);
            const ssize_t written = ::write(master_, out.data() + sent, size);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
                // The delay restarts only after a successful write; with a delay of 0, the next
                // chunk may go on the next turn.
                nextChunk = Clock::now() + knobs.chunkDelay;
            }
        }
        if (cutAt && sent >= *cutAt) {
            // Let the host read what came, then the cable goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            closeFd(master_);
            closeFd(slave_);
            return;
        }
        // Nobody reading the master's other end only happens once it is torn
        // down; back off instead of spinning on the hang-up.
        if ((watched.revents & (POLLHUP | POLLERR)) != 0 && (watched.revents & POLLIN) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }
}

}  // namespace quavin
