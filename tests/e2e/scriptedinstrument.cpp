/*
 * Runs the scripted instrument's loop on its own thread from construction until the destructor
 * sets stop_ and joins. serve reads the master one byte at a time and builds a command line until
 * a line feed. It logs the line under mutex_ and writes the table answer, or ERROR, followed by
 * QV2Over.
 */
#include "scriptedinstrument.h"

#include <chrono>

namespace quavin::test {

using namespace std::chrono_literals;

ScriptedInstrument::ScriptedInstrument(std::map<std::string, std::string> answers)
    : answers_(std::move(answers)), thread_([this] { serve(); }) {}

ScriptedInstrument::~ScriptedInstrument() {
    stop_ = true;
    thread_.join();
}

void ScriptedInstrument::pullCableDuring(const std::string& command, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    pull_ = std::make_pair(command, bytes);
}

std::vector<std::string> ScriptedInstrument::commands() const {
    const std::lock_guard lock(mutex_);
    return commands_;
}

void ScriptedInstrument::serve() {
    std::string line;
    while (!stop_) {
        // Between exchanges the application has the port closed and the
        // master reads nothing; poll again shortly.
        const std::string got = peer_.read(1, 20ms);
        if (got.empty()) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        if (got != "\n") {
            line += got;
            continue;
        }
        std::optional<std::size_t> cutAfter;
        {
            const std::lock_guard lock(mutex_);
            commands_.push_back(line);
            // The pull rule is read under the same lock pullCableDuring takes, so it may be set
            // while the thread runs.
            if (pull_ && pull_->first == line) cutAfter = pull_->second;
        }
        const auto found = answers_.find(line);
        const std::string answer = (found != answers_.end() ? found->second : "ERROR") + "QV2Over";
        line.clear();
        if (cutAfter) {
            peer_.write(answer.substr(0, *cutAfter));
            std::this_thread::sleep_for(200ms);  // let the application read what came
            peer_.pullCable();
            // Returning ends the thread, so later commands go unanswered, while the destructor's
            // join still completes.
            return;
        }
        peer_.write(answer);
    }
}

}  // namespace quavin::test
