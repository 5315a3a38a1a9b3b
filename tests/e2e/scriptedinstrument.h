// A stand-in for the instrument on the far end of a pseudo-terminal: a thread
// that reads command lines and answers each from a table, ending every answer
// with "QV2Over". It can pull the cable part-way through an answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ptypeer.h"

namespace quavin::test {

class ScriptedInstrument {
public:
    // Answers by command line (without its line feed); unknown commands get
    // "ERROR" as the firmware answers them.
    explicit ScriptedInstrument(std::map<std::string, std::string> answers);
    ~ScriptedInstrument();
    ScriptedInstrument(const ScriptedInstrument&) = delete;
    ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

    const std::string& slavePath() const { return peer_.slavePath(); }
    // The answer to `command` stops after `bytes` bytes and the cable is pulled.
    void pullCableDuring(const std::string& command, std::size_t bytes);
    // The command lines received so far, in order.
    std::vector<std::string> commands() const;

private:
    void serve();

    PtyPeer peer_;
    const std::map<std::string, std::string> answers_;
    std::optional<std::pair<std::string, std::size_t>> pull_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quavin::test
