// Collecting one answer of the instrument: read what is waiting, wake as soon
// as more arrives, stop when "QV2Over" has arrived or after 100 waits of 20 ms
// in a row with nothing (about two seconds of silence since the last chunk),
// or at once when the collection is cancelled.
#pragma once

#include <QCoroTask>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// How a collection ended: the marker arrived (the answer is whole), the
// silence limit passed without it, or it was cancelled.
enum class AnswerEnd { Marker, Silence, Cancelled };

// Ends a running collection from outside. cancel() resumes a collection that
// is waiting before it returns, so the collection (and whatever awaits it)
// has left its wait, without touching the port again, when cancel() returns.
class CollectCancel {
public:
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    friend class CollectCancelAccess;
    bool cancelled_ = false;
    std::function<void()> wake_;  // set while a collection waits
};

// What a collection reports besides its bytes.
struct CollectHooks {
    std::shared_ptr<CollectCancel> cancel;
    // Called with the number of bytes collected so far after each read.
    std::function<void(std::size_t)> progress;
};

// Empties `buffer` and collects one answer into it. The answer ends at the
// marker: the marker and any bytes after it are removed, never other bytes.
// After the silence limit or a cancel nothing is removed. A wait ends early
// when the port's handle becomes readable; only a wait that lasted the whole
// interval with nothing counts towards the limit. While bytes keep arriving
// the collection still gives the event loop a turn every few milliseconds.
// SerialError from the port propagates.
QCoro::Task<AnswerEnd> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer,
                                     CollectTiming timing = {}, CollectHooks hooks = {});

}  // namespace quavin
