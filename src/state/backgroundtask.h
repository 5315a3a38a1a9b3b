// Long work as one kind of task: it runs on a worker (a pool of processing
// threads here, the library's one worker through LibraryService::task), can
// report its progress and be cancelled, and its outcome is delivered on the
// thread that started it, and only while the task's owner (the page, the
// dialog, the document whose members the awaiting code uses) still exists.
//
// The contract, for every task made here:
// - Delivery: `co_await task` resumes on the thread that made the task (its
//   event loop), with the work's result, or with what the work threw,
//   rethrown there as it was thrown (LibraryError, CaveError, ...). Progress
//   reaches onProgress() on that thread too, the latest value only.
// - The owner: when it is destroyed before the outcome is back, nothing is
//   delivered: the awaiting coroutine is ended at its co_await by OwnerGone,
//   which no `catch (const std::exception&)` catches, so it unwinds without
//   running another line that could touch the owner, and so does whoever
//   awaits it; MyHomePageState::launch ends it silently. After `co_await`
//   the owner therefore exists: no QPointer check is needed. Never catch
//   OwnerGone with `catch (...)` without rethrowing it. The owner's end also
//   asks the work to stop (stopRequested()); work not yet started still runs
//   (it may be a change the caver asked for), and an error it throws then is
//   written to the debug log, not lost without a word. A null owner means no
//   owner: the outcome is always delivered.
// - Cancellation: cancel() asks the work to stop. Work that has not started
//   is not run and the awaiter gets TaskCancelled; work that runs sees
//   stopRequested() (or its stopToken()) and ends when it can: what it
//   returns or throws then is delivered as usual.
// - Exceptions: whatever the work throws is delivered, never swallowed; the
//   work never throws on the worker's thread to nobody.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace quavin {

// Ends a coroutine whose task's owner is gone (see above). Deliberately not a
// std::exception: handlers of errors for the caver must not catch it.
struct OwnerGone {};

// The outcome of work cancelled before it started.
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("cancelled") {}
};

// What a task's work sees on its thread, and what its owner holds: the stop
// request and the progress. Made by the task; shared by the work and the owner.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
public:
    // A control for work done for owner (null: no owner), made on the
    // thread that will receive the outcome.
    static std::shared_ptr<TaskControl> make(QObject* owner);
    ~TaskControl();
    TaskControl(const TaskControl&) = delete;
    TaskControl& operator=(const TaskControl&) = delete;

    // ---- For the work, on any thread. ----
    // The owner cancelled the task, or is gone.
    bool stopRequested() const noexcept { return stop_.stop_requested(); }
    std::stop_token stopToken() const noexcept { return stop_.get_token(); }
    // How far the work is, from 0 to 1 (clamped); cheap, call it as often as you like.
    void setProgress(double fraction);
    double progress() const noexcept { return progress_.load(); }

    // ---- For the owner, on its thread. ----
    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_.load(); }
    // f(fraction) on the owner's thread after the work moved its progress,
    // while the owner exists; replaces an earlier f.
    void onProgress(std::function<void(double)> f);

    // ---- For the task's own machinery. ----
    // Throws TaskCancelled when cancel() came before the work started.
    void throwIfCancelled() const;
    // The outcome is back: the owner is no longer watched. True when there
    // was an owner and it is gone.
    bool finishAndAskOwnerGone();
    // What the work threw when nobody was left to tell (a cancel is no news).
    static void logDropped(std::exception_ptr failure) noexcept;

private:
    TaskControl() = default;
    void relayProgress();

    std::stop_source stop_;
    std::atomic<bool> cancelled_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<bool> progressPosted_{false};
    bool owned_ = false;
    QPointer<QObject> owner_;
    QMetaObject::Connection ownerWatch_;
    // Lives on the owner's thread; progress crosses to it (the owner itself
    // may be being destroyed meanwhile, this one cannot while the work runs).
    std::shared_ptr<QObject> relay_;
    std::function<void(double)> onProgress_;  // owner's thread only
};

namespace detail {

template <class R>
using Held = std::conditional_t<std::is_void_v<R>, bool, R>;

// What work(args..., control) returns, or work(args...) when it takes no control.
template <class F, class... Args>
struct WorkResult {
    static auto pick() {
        if constexpr (std::is_invocable_v<F&, Args&..., TaskControl&>) {
            return std::type_identity<std::invoke_result_t<F&, Args&..., TaskControl&>>{};
        } else {
            return std::type_identity<std::invoke_result_t<F&, Args&...>>{};
        }
    }
    using type = typename decltype(pick())::type;
};

// Awaits the work and hands its outcome on, or ends the awaiter with
// OwnerGone when the owner went meanwhile.
template <class R>
QCoro::Task<R> deliver(std::shared_ptr<TaskControl> control, QCoro::Task<R> work) {
    std::optional<Held<R>> value;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await std::move(work);
            value = true;
        } else {
            value.emplace(co_await std::move(work));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (control->finishAndAskOwnerGone()) {
        TaskControl::logDropped(failure);
        throw OwnerGone{};
    }
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

// Runs work on the pool and resumes on the awaiting thread with its outcome.
template <class R, class F>
QCoro::Task<R> onPool(QThreadPool& pool, std::shared_ptr<TaskControl> control, F work) {
    struct Outcome {
        std::optional<Held<R>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    auto shared = std::make_shared<F>(std::move(work));
    pool.start([outcome, promise, control, shared] {
        try {
            control->throwIfCancelled();
            F& f = *shared;
            if constexpr (std::is_invocable_v<F&, TaskControl&>) {
                if constexpr (std::is_void_v<R>) {
                    f(*control);
                    outcome->value = true;
                } else {
                    outcome->value.emplace(f(*control));
                }
            } else if constexpr (std::is_void_v<R>) {
                f();
                outcome->value = true;
            } else {
                outcome->value.emplace(f());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace detail

// A task under way: await it for its outcome; cancel it or follow its
// progress meanwhile. It is a QCoro::Task<R>, so it can be returned as one.
template <class R = void>
class BackgroundTask : public QCoro::Task<R> {
public:
    // The outcome of work (a task already running) delivered by the rules above.
    BackgroundTask(std::shared_ptr<TaskControl> control, QCoro::Task<R> work)
        : QCoro::Task<R>(detail::deliver<R>(control, std::move(work))),
          control_(std::move(control)) {}

    void cancel() noexcept { control_->cancel(); }
    void onProgress(std::function<void(double)> f) { control_->onProgress(std::move(f)); }
    TaskControl& control() const { return *control_; }

private:
    std::shared_ptr<TaskControl> control_;
};

// Runs work() or work(TaskControl&) on the pool for owner.
template <class F>
auto runInBackground(QObject* owner, QThreadPool& pool, F work)
    -> BackgroundTask<typename detail::WorkResult<F>::type> {
    using R = typename detail::WorkResult<F>::type;
    std::shared_ptr<TaskControl> control = TaskControl::make(owner);
    QCoro::Task<R> running = detail::onPool<R>(pool, control, std::move(work));
    return BackgroundTask<R>(std::move(control), std::move(running));
}

// The delivery rule alone, for a task started elsewhere (a save dialog, a
// write of the output service): its outcome reaches the awaiter only while
// owner exists. cancel() here reaches nothing that task does not look at.
template <class R>
BackgroundTask<R> ownedBy(QObject* owner, QCoro::Task<R> task) {
    return BackgroundTask<R>(TaskControl::make(owner), std::move(task));
}

}  // namespace quavin
