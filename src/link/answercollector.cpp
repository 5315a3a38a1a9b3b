#include "answercollector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>

namespace quavin {

class CollectCancelAccess {
public:
    static void setWake(CollectCancel& cancel, std::function<void()> wake) {
        cancel.wake_ = std::move(wake);
    }
};

void CollectCancel::cancel() {
    cancelled_ = true;
    if (auto wake = std::exchange(wake_, nullptr)) wake();
}

namespace {

// How long bytes may keep arriving before the collection lets the event loop
// run (a Cancel button, the progress line, painting).
constexpr qint64 kLongestBusyMs = 15;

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

// The wait for a readable handle (or only for time, on a port without one),
// made once per collection and reused by every wait of it. Resumes from the
// event loop, never inside the notifier's own signal, so the collection may
// end (and this go) as soon as it resumes; resumeNow() resumes at once,
// dropping a resume already queued.
struct ReadableWait : std::enable_shared_from_this<ReadableWait> {
    explicit ReadableWait(int handle) {
        if (handle >= 0) {
            notifier.emplace(handle, QSocketNotifier::Read);
            notifier->setEnabled(false);
            QObject::connect(&*notifier, &QSocketNotifier::activated, [this] { finish(true); });
        }
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { finish(false); });
    }
    void start(std::coroutine_handle<> resume, std::chrono::milliseconds interval,
               bool watchHandle) {
        waiting = resume;
        if (notifier && watchHandle) notifier->setEnabled(true);
        timer.start(interval);
    }
    void finish(bool wasReadable) {
        stop();
        readable = wasReadable;
        // A queued resume does nothing once this wait is gone (or was resumed
        // by resumeNow); it holds the wait while the collection runs on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                const auto self = weak.lock();
                if (!self) return;
                if (auto resume = std::exchange(self->waiting, nullptr)) resume.resume();
            },
            Qt::QueuedConnection);
    }
    void resumeNow() {
        stop();
        readable = false;
        if (auto resume = std::exchange(waiting, nullptr)) resume.resume();
    }
    void stop() {
        if (notifier) notifier->setEnabled(false);
        timer.stop();
    }

    std::optional<QSocketNotifier> notifier;
    QTimer timer;
    std::coroutine_handle<> waiting;
    bool readable = false;
};

// Suspends until the handle is readable or the interval has passed, whichever
// comes first; true when readable. Copyable, as the coroutine library copies
// awaiters: the copies share the one wait.
class ReadableOrTimeout {
public:
    ReadableOrTimeout(std::shared_ptr<ReadableWait> wait, std::chrono::milliseconds interval,
                      bool watchHandle = true)
        : wait_(std::move(wait)), interval_(interval), watchHandle_(watchHandle) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        wait_->start(waiting, interval_, watchHandle_);
    }
    bool await_resume() const noexcept { return wait_->readable; }

private:
    std::shared_ptr<ReadableWait> wait_;
    std::chrono::milliseconds interval_;
    bool watchHandle_;
};

// One wait for bytes; true when the whole interval passed with nothing, which
// is what the silence limit counts.
QCoro::Task<bool> waitForBytes(SerialPort& port, std::shared_ptr<ReadableWait> wait,
                               std::chrono::milliseconds interval, const CollectCancel* cancel) {
    QElapsedTimer clock;
    clock.start();
    // Named awaiters: GCC 12 destroys temporaries in a co_await twice.
    ReadableOrTimeout readable(wait, interval);
    if (!co_await readable) co_return true;
    if (cancel != nullptr && cancel->cancelled()) co_return true;
    if (port.inputWaiting() > 0) co_return false;
    // Readable with nothing to read: wait out the interval rather than spin.
    const auto left = interval - std::chrono::milliseconds(clock.elapsed());
    if (left.count() > 0) {
        ReadableOrTimeout rest(wait, left, false);
        co_await rest;
    }
    co_return true;
}

}  // namespace

QCoro::Task<AnswerEnd> collectAnswer(SerialPort& port, std::vector<uint8_t>& buffer,
                                     CollectTiming timing, CollectHooks hooks) {
    buffer.clear();
    const auto wait = std::make_shared<ReadableWait>(port.readableHandle());
    CollectCancel* cancel = hooks.cancel.get();
    if (cancel != nullptr) {
        if (cancel->cancelled()) co_return AnswerEnd::Cancelled;
        CollectCancelAccess::setWake(*cancel, [wait] { wait->resumeNow(); });
    }
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->cancelled(); };
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (;;) {
        int waits = 0;
        while (port.inputWaiting() < 1) {
            const bool silent = co_await waitForBytes(port, wait, timing.pollInterval, cancel);
            if (cancelled()) co_return AnswerEnd::Cancelled;
            sinceTurn.restart();
            if (silent && ++waits >= timing.pollsBeforeGivingUp) {
                if (cancel != nullptr) CollectCancelAccess::setWake(*cancel, nullptr);
                co_return AnswerEnd::Silence;
            }
        }
        const std::size_t newFrom = readWaiting(port, buffer, timing.readTimeoutMs);
        if (hooks.progress) hooks.progress(buffer.size());
        if (const auto marker = findEndOfAnswer(buffer, newFrom)) {
            buffer.resize(*marker);
            if (cancel != nullptr) CollectCancelAccess::setWake(*cancel, nullptr);
            co_return AnswerEnd::Marker;
        }
        if (sinceTurn.elapsed() >= kLongestBusyMs) {
            ReadableOrTimeout turn(wait, std::chrono::milliseconds(0), false);
            co_await turn;
            if (cancelled()) co_return AnswerEnd::Cancelled;
            sinceTurn.restart();
        }
    }
}

}  // namespace quavin
