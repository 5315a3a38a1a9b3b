#include "answercollector.h"

#include <QCoroTimer>
#include <algorithm>

namespace quavin {

namespace {

// Reads what is waiting and appends it; returns the size before the append.
std::size_t readWaiting(SerialPort& port, std::vector<uint8_t>& buffer, unsigned timeoutMs) {
    const std::size_t before = buffer.size();
    const int count = port.inputWaiting();
    if (count < 1) return before;
    buffer.resize(before + static_cast<std::size_t>(count));
    const int got = port.blockingRead(std::span(buffer).subspan(before), timeoutMs);
    buffer.resize(before + static_cast<std::size_t>(std::max(got, 0)));
    return before;
}

}  // namespace

QCoro::Task<> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer, CollectTiming timing) {
    buffer.clear();
    for (;;) {
        int waits = 0;
        while (port.inputWaiting() < 1) {
            co_await QCoro::sleepFor(timing.pollInterval);
            if (++waits >= timing.pollsBeforeGivingUp) co_return;
        }
        const std::size_t newFrom = readWaiting(port, buffer, timing.readTimeoutMs);
        if (endOfAnswerArrived(buffer, newFrom)) {
            buffer.resize(buffer.size() >= kEndOfAnswer.size() ? buffer.size() - kEndOfAnswer.size()
                                                               : 0);
            co_return;
        }
    }
}

}  // namespace quavin
