// Collecting one answer of the instrument: read what is waiting, wake as soon
// as more arrives, stop when "QV2Over" has arrived or after 100 waits of 20 ms
// in a row with nothing (about two seconds of silence since the last chunk).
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

// How a collection ended: the marker arrived (the answer is whole) or the
// silence limit passed without it.
enum class AnswerEnd { Marker, Silence };

// Empties `buffer` and collects one answer into it. The answer ends at the
// marker: the marker and any bytes after it are removed, never other bytes.
// After the silence limit nothing is removed. A wait ends early when the
// port's handle becomes readable; only a wait that lasted the whole interval
// with nothing counts towards the limit. SerialError from the port propagates.
QCoro::Task<AnswerEnd> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer,
                                     CollectTiming timing = {});

}  // namespace quavin
