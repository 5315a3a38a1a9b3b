// The simulated instrument on a pseudo-terminal: a background thread serves a
// FirmwareEmulator on the master side; programs talk to slavePath() like to the
// instrument's serial port. Pulling the cable closes the master, after which
// the slave side fails with EIO. Accessors are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "firmwareemulator.h"

namespace quavin {

struct PtyKnobs {
    std::size_t chunkSize = 0;                // bytes per write to the host; 0: all that is ready
    std::chrono::milliseconds chunkDelay{0};  // pause after each chunk
    std::optional<CablePull> pullCable;       // part-way through an answer, as pullCable()
};

class PtyInstrument {
public:
    // Opens the pseudo-terminal (raw mode) and starts serving. Throws
    // std::system_error when the system gives no pseudo-terminal.
    explicit PtyInstrument(FirmwareEmulator emulator = {}, PtyKnobs knobs = {});
    // Stops the server and closes both sides.
    ~PtyInstrument();
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    // The device path the host opens, e.g. /dev/pts/3.
    const std::string& slavePath() const { return slavePath_; }

    void setKnobs(PtyKnobs knobs);
    // Stops serving and closes the master: the host's writes and bytes-waiting
    // queries fail with EIO from now on, and the slave path goes away once the
    // host closes it.
    void pullCable();

    std::vector<std::string> commandLog() const;
    // Runs `use` on the emulator while the server is kept away from it.
    template <typename Use>
    auto withEmulator(Use&& use) {
        std::lock_guard lock(mutex_);
        return use(emulator_);
    }

private:
    void serve();
    void stopServing();

    int master_ = -1;
    int slave_ = -1;  // held open so the pty lives between the host's opens
    std::string slavePath_;
    mutable std::mutex mutex_;
    FirmwareEmulator emulator_;
    PtyKnobs knobs_;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

}  // namespace quavin
