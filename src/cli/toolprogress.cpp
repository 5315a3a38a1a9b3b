/*
 * Shows a progress line for long work from a second thread. run() stays silent for kQuietMs, then
 * rewrites the line each second on a terminal or logs it every kLogEveryS seconds elsewhere. The
 * destructor sets done_ under lock_, wakes and joins the thread, then clears a line already shown.
 */
#include "toolprogress.h"

#include <unistd.h>

#include <chrono>

namespace quavin::cli {

// thread_ is the last member, so every other member is set up before run() starts on the new
// thread.
ToolProgress::ToolProgress(std::ostream& err, std::string what, bool terminal)
    : err_(err), what_(std::move(what)), terminal_(terminal), thread_([this] { run(); }) {}

ToolProgress::~ToolProgress() {
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // shown_ is read only after join(), so the thread's last write to it is seen.
    if (shown_ && terminal_) err_ << "\r\033[K" << std::flush;
}

void ToolProgress::run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::unique_lock guard(lock_);
    if (wake_.wait_for(guard, std::chrono::milliseconds(kQuietMs), [this] { return done_; })) {
        return;
    }
    // Starting at -kLogEveryS makes the first logged line come at once: at 1 s, 1 - (-10) = 11 >=
    // 10.
    long lastLogged = -kLogEveryS;
    while (!done_) {
        const long seconds = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        const std::string line =
            "quavin cave: " + what_ + "... " + std::to_string(seconds) + " s (Ctrl+C stops)";
        if (terminal_) {
            err_ << "\r\033[K" << line << std::flush;
            shown_ = true;
        } else if (seconds - lastLogged >= kLogEveryS) {
            err_ << line << '\n' << std::flush;
            lastLogged = seconds;
            shown_ = true;
        }
        wake_.wait_for(guard, std::chrono::seconds(1), [this] { return done_; });
    }
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace quavin::cli
