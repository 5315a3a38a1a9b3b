#include "caveprocessing.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace quavin::cli {
namespace {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// While processing runs, SIGINT and SIGTERM stop it instead of ending the
// program at once: cavern and extend are killed and the temporary folder
// removed, then the command ends with 128 + the signal's number. The handler
// only writes the signal to a pipe; a thread reads it and requests the stop.
class StopOnSignals {
public:
    StopOnSignals() {
        if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
        writeEnd().store(pipe_[1]);
        struct sigaction action {};
        action.sa_handler = &StopOnSignals::handle;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_[0]);
        ::sigaction(SIGTERM, &action, &old_[1]);
        watcher_ = std::thread([this] {
            unsigned char signal = 0;
            while (::read(pipe_[0], &signal, 1) == 1 && signal != 0) {
                signal_.store(signal);
                source_.request_stop();
            }
        });
    }
    ~StopOnSignals() {
        if (!watcher_.joinable()) return;
        ::sigaction(SIGINT, &old_[0], nullptr);
        ::sigaction(SIGTERM, &old_[1], nullptr);
        writeEnd().store(-1);
        const unsigned char end = 0;
        if (::write(pipe_[1], &end, 1) == 1)
            watcher_.join();
        else
            watcher_.detach();
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The signal that stopped processing; 0 when none came.
    int signal() const { return signal_.load(); }

private:
    static std::atomic<int>& writeEnd() {
        static std::atomic<int> fd{-1};
        return fd;
    }
    static void handle(int signal) {
        const int fd = writeEnd().load();
        const auto byte = static_cast<unsigned char>(signal);
        if (fd >= 0) [[maybe_unused]]
            const auto written = ::write(fd, &byte, 1);
    }

    int pipe_[2] = {-1, -1};
    struct sigaction old_[2]{};
    std::stop_source source_;
    std::atomic<int> signal_{0};
    std::thread watcher_;
};

}  // namespace

cave::CaveResult processForTool(const Cave& cave, bool extendedProfile) {
    StopOnSignals stopper;
    cave::SurvexTools tools;
    tools.extendedProfile = extendedProfile;
    cave::CaveResult result = cave::processCave(cave, tools, stopper.token());
    if (stopper.signal() != 0) throw StoppedBySignal{stopper.signal()};
    return result;
}

}  // namespace quavin::cli
