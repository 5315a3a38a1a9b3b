#include "answercollector.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>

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

// The wait for a readable handle, made once per collection and reused by
// every wait of it: a notifier on the handle and a timer for the interval.
// Resumes from the event loop, never inside the notifier's own signal, so the
// collection may end (and this go) as soon as it resumes.
struct ReadableWait {
    ReadableWait(int handle, std::chrono::milliseconds interval)
        : notifier(handle, QSocketNotifier::Read), interval(interval) {
        notifier.setEnabled(false);
        timer.setSingleShot(true);
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { finish(true); });
        QObject::connect(&timer, &QTimer::timeout, [this] { finish(false); });
    }
    void start(std::coroutine_handle<> resume) {
        waiting = resume;
        notifier.setEnabled(true);
        timer.start(interval);
    }
    void finish(bool wasReadable) {
        notifier.setEnabled(false);
        timer.stop();
        readable = wasReadable;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [resume = waiting] { resume.resume(); },
            Qt::QueuedConnection);
    }

    QSocketNotifier notifier;
    QTimer timer;
    std::chrono::milliseconds interval;
    std::coroutine_handle<> waiting;
    bool readable = false;
};

// Suspends until the handle is readable or the interval has passed, whichever
// comes first; true when readable. Copyable, as the coroutine library copies
// awaiters: the copies share the one wait.
class ReadableOrTimeout {
public:
    explicit ReadableOrTimeout(std::shared_ptr<ReadableWait> wait) : wait_(std::move(wait)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { wait_->start(waiting); }
    bool await_resume() const noexcept { return wait_->readable; }

private:
    std::shared_ptr<ReadableWait> wait_;
};

// One wait for bytes; true when the whole interval passed with nothing, which
// is what the silence limit counts. A port without a handle waits on a timer.
QCoro::Task<bool> waitForBytes(SerialPort& port, const std::shared_ptr<ReadableWait>& wait,
                               std::chrono::milliseconds interval) {
    if (!wait) {
        co_await QCoro::sleepFor(interval);
        co_return true;
    }
    QElapsedTimer clock;
    clock.start();
    if (!co_await ReadableOrTimeout(wait)) co_return true;
    if (port.inputWaiting() > 0) co_return false;
    // Readable with nothing to read: wait out the interval rather than spin.
    const auto left = interval - std::chrono::milliseconds(clock.elapsed());
    if (left.count() > 0) co_await QCoro::sleepFor(left);
    co_return true;
}

}  // namespace

QCoro::Task<AnswerEnd> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer,
                                     CollectTiming timing) {
    buffer.clear();
    const int handle = port.readableHandle();
    const auto wait =
        handle < 0 ? nullptr : std::make_shared<ReadableWait>(handle, timing.pollInterval);
    for (;;) {
        int waits = 0;
        while (port.inputWaiting() < 1) {
            if (co_await waitForBytes(port, wait, timing.pollInterval) &&
                ++waits >= timing.pollsBeforeGivingUp) {
                co_return AnswerEnd::Silence;
            }
        }
        const std::size_t newFrom = readWaiting(port, buffer, timing.readTimeoutMs);
        if (const auto marker = findEndOfAnswer(buffer, newFrom)) {
            buffer.resize(*marker);
            co_return AnswerEnd::Marker;
        }
    }
}

}  // namespace quavin
