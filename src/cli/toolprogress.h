// Long work in the tool seen going on: after a moment (kQuietMs) a line on
// stderr says what runs, for how long, and that Ctrl+C stops it; on a terminal
// the line is rewritten each second and cleared at the end, elsewhere (a log,
// a script) a line is written every kLogEveryS seconds. Nothing is written
// for work that ends within the moment.
#pragma once

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace quavin::cli {

class ToolProgress {
public:
    static constexpr int kQuietMs = 1500;
    static constexpr int kLogEveryS = 10;

    // what: "processing Grotte Rouge"; the line reads
    // "quavin cave: processing Grotte Rouge... 12 s (Ctrl+C stops)".
    ToolProgress(std::ostream& err, std::string what, bool terminal);
    // Stops the line (cleared on a terminal) before the caller writes again.
    ~ToolProgress();
    ToolProgress(const ToolProgress&) = delete;
    ToolProgress& operator=(const ToolProgress&) = delete;

private:
    void run();

    std::ostream& err_;
    const std::string what_;
    const bool terminal_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

// Whether stderr is a terminal (the line is then rewritten in place).
bool stderrIsTerminal();

}  // namespace quavin::cli
