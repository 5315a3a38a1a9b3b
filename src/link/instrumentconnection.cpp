#include "instrumentconnection.h"

#include <QMetaObject>
#include <algorithm>

namespace quavin {

std::string Answer::whyNotWhole() const {
    if (failure) return failure->message();
    switch (end) {
        case AnswerEnd::Marker:
            return {};
        case AnswerEnd::Silence:
            return "silence before the end marker";
        case AnswerEnd::Cancelled:
            return "cancelled";
    }
    return {};
}

struct InstrumentConnection::QueueAwaiter {
    std::shared_ptr<Waiter> waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiter->handle = handle; }
    void await_resume() const noexcept {}
};

InstrumentConnection::~InstrumentConnection() {
    shutDown();
}

bool InstrumentConnection::replacePort(std::unique_ptr<SerialPort> port) {
    if (held_) return false;
    port_ = std::move(port);
    return true;
}

void InstrumentConnection::replacePort(const Turn& turn, std::unique_ptr<SerialPort> port) {
    if (turn.holds(*this)) port_ = std::move(port);
}

QCoro::Task<InstrumentConnection::Turn> InstrumentConnection::takeTurn() {
    if (shutDown_) throw ExchangeRefusedError("the connection to the Quavin is closing");
    if (held_ || !queue_.empty()) {
        auto waiter = std::make_shared<Waiter>();
        queue_.push_back(waiter);
        QueueAwaiter inQueue{waiter};  // named: GCC 12 destroys a braced temporary twice
        co_await inQueue;
        // resumeNext() handed the port over (held_ stays true) or refused it.
        if (waiter->refused) throw ExchangeRefusedError("the connection to the Quavin is closing");
    } else {
        held_ = true;
    }
    cancel_ = std::make_shared<CollectCancel>();
    co_return Turn(this);
}

QCoro::Task<Answer> InstrumentConnection::collect(CollectTiming timing,
                                                  std::function<void(std::size_t)> progress) {
    Answer answer;
    if (!port_ || !held_) {
        answer.end = AnswerEnd::Cancelled;
        co_return answer;
    }
    // The cancel object outlives this collection even if the turn ends first.
    // A named argument, not a braced temporary in the co_await: GCC 12
    // destroys such temporaries twice.
    CollectHooks hooks{cancel_, std::move(progress)};
    try {
        answer.end = co_await collectAnswer(*port_, answer.bytes, timing, std::move(hooks));
    } catch (const SerialError& error) {
        answer.failure = error;
    }
    if (answer.end == AnswerEnd::Cancelled) cancelledAnswerInFlight_ = true;
    co_return answer;
}

QCoro::Task<> InstrumentConnection::dropCancelledAnswer(CollectTiming timing) {
    if (!cancelledAnswerInFlight_ || !port_ || !held_) co_return;
    // A short silence is enough: the instrument sends an answer without pauses.
    timing.pollsBeforeGivingUp = std::min(timing.pollsBeforeGivingUp, 10);
    CollectHooks hooks{cancel_, {}};
    std::vector<uint8_t> dropped;
    const AnswerEnd end = co_await collectAnswer(*port_, dropped, timing, std::move(hooks));
    if (end != AnswerEnd::Cancelled) cancelledAnswerInFlight_ = false;
}

void InstrumentConnection::cancel() {
    if (held_ && cancel_) cancel_->cancel();
}

void InstrumentConnection::shutDown() {
    shutDown_ = true;
    cancel();
    // Refused requests run to their end now: none of them may resume later
    // into an owner that is gone.
    while (!queue_.empty()) {
        auto waiter = queue_.front();
        queue_.pop_front();
        waiter->refused = true;
        if (auto handle = std::exchange(waiter->handle, nullptr)) handle.resume();
    }
}

void InstrumentConnection::release() {
    cancel_.reset();
    if (queue_.empty()) {
        held_ = false;
        return;
    }
    // Handed over from the event loop: the turn that ends is still unwinding.
    QMetaObject::invokeMethod(
        &context_, [this] { resumeNext(); }, Qt::QueuedConnection);
}

void InstrumentConnection::resumeNext() {
    if (queue_.empty()) {
        held_ = false;
        return;
    }
    auto waiter = queue_.front();
    queue_.pop_front();
    if (auto handle = std::exchange(waiter->handle, nullptr)) handle.resume();
}

}  // namespace quavin
