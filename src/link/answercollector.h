// Collecting one answer of the instrument: poll the port every 20 ms, read
// what is waiting, stop when "QV2Over" has arrived or after 100 empty polls
// in a row (about two seconds of silence since the last chunk).
#pragma once

#include <QCoroTask>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "answermarker.h"
#include "serialbackend.h"

namespace quavin {

struct CollectTiming {
    std::chrono::milliseconds pollInterval{20};
    int pollsBeforeGivingUp = 100;
    unsigned readTimeoutMs = 5000;
};

// Empties `buffer` and collects one answer into it. When the marker arrived
// the last seven bytes are removed, whatever they are (bytes after the marker
// in the same read stay); after the silence limit nothing is removed.
// SerialError from the port propagates.
QCoro::Task<> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer,
                            CollectTiming timing = {});

}  // namespace quavin
