// Drives a coroutine on the Qt event loop until it ends or a time limit passes.
// Unlike QCoro::waitFor, a task that throws does not hang the test: the
// exception is handed back as the result.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quavin::test {

struct TaskOutcome {
    bool finished = false;
    std::exception_ptr error;  // what the task threw, if anything
    bool threw() const { return error != nullptr; }
};

namespace detail {
// The outcome is shared: a task that outlives its time limit still has
// somewhere to write when it ends, after runTask returned.
inline QCoro::Task<> watch(QCoro::Task<> task, std::shared_ptr<TaskOutcome> outcome) {
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}
}  // namespace detail

// Runs the event loop until the task ends; finished stays false on time-out.
inline TaskOutcome runTask(QCoro::Task<> task,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto outcome = std::make_shared<TaskOutcome>();
    auto watcher = detail::watch(std::move(task), outcome);
    QElapsedTimer timer;
    timer.start();
    while (!outcome->finished && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return *outcome;
}

// The same for a task with a result, stored in `result` when the task ends
// within the limit (a later end stores nothing: `result` may be gone).
template <typename T>
TaskOutcome runTask(QCoro::Task<T> task, T& result,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto value = std::make_shared<std::optional<T>>();
    auto store = [](QCoro::Task<T> running,
                    std::shared_ptr<std::optional<T>> into) -> QCoro::Task<> {
        into->emplace(co_await std::move(running));
    };
    TaskOutcome outcome = runTask(store(std::move(task), value), limit);
    if (*value) result = std::move(**value);
    return outcome;
}

// Runs the event loop until pred() holds or the limit passes; returns pred().
template <typename Pred>
bool runUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return pred();
}

}  // namespace quavin::test
