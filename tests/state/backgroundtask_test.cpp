// The one shape of background work: outcome on the starting thread, nothing
// delivered to an owner that is gone, a cancel that reaches the work, and
// the work's errors handed to the awaiter, on a pool and on the library's
// worker.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <vector>

#include "backgroundtask.h"
#include "libraryservice.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using test::runTask;
using test::runUntil;

// What reached the page, kept outside it so that it can be read after the
// page is gone.
struct Seen {
    std::atomic<bool> resumed = false;
    std::atomic<bool> workRan = false;
    std::atomic<bool> workSawStop = false;
    std::atomic<bool> workEnded = false;
    QThread* deliveredOn = nullptr;
    QThread* workOn = nullptr;
    int value = 0;
    std::vector<double> progress;
};

class Page : public QObject {
public:
    int shown = 0;  // written after the co_await: a page that is gone must never be
};

// The work waits for the gate, so the test decides what happens meanwhile.
QCoro::Task<> showAnswer(Page* page, QThreadPool& pool, std::binary_semaphore& gate, Seen& seen) {
    // Work runs on the pool and gets a TaskControl to poll for stop. It blocks on the gate, so the
    // test decides whether the owner is still there when it finishes.
    auto task = runInBackground(page, pool, [&gate, &seen](TaskControl& control) {
        seen.workOn = QThread::currentThread();
        seen.workRan = true;
        gate.acquire();
        seen.workSawStop = control.stopRequested();
        seen.workEnded = true;
        return 42;
    });
    // Awaiting resumes on the starting thread. If the owner is gone by then, the await throws
    // OwnerGone and none of the lines below run.
    const int answer = co_await task;
    page->shown = answer;
    seen.value = answer;
    seen.deliveredOn = QThread::currentThread();
    seen.resumed = true;
}

TEST(BackgroundTask, DeliversOnTheStartingThreadWhileTheOwnerLives) {
    QThreadPool pool;
    // The gate starts at 1, so the work passes it at once.
    std::binary_semaphore gate(1);
    Seen seen;
    Page page;
    // runTask drives the event loop until the coroutine ends and reports whether it finished and
    // what it threw.
    const test::TaskOutcome outcome = runTask(showAnswer(&page, pool, gate, seen));
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.threw());
    EXPECT_EQ(page.shown, 42);
    EXPECT_EQ(seen.deliveredOn, QThread::currentThread());
    EXPECT_NE(seen.workOn, QThread::currentThread());
    EXPECT_FALSE(seen.workSawStop);
}

TEST(BackgroundTask, AnOwnerGoneBeforeTheResultGetsNothingAndTheWorkIsAskedToStop) {
    QThreadPool pool;
    std::binary_semaphore gate(0);
    Seen seen;
    auto* page = new Page;
    auto running = showAnswer(page, pool, gate, seen);
    // Waiting until the work has started makes the delete below happen while the work is blocked
    // on the gate.
    ASSERT_TRUE(runUntil([&] { return seen.workRan.load(); }));
    delete page;  // the page closes while the work runs
    // The gate opens only after the delete, so the work reads stopRequested after the owner has
    // ended.
    gate.release();
    const test::TaskOutcome outcome = runTask(std::move(running));
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(seen.workEnded);
    EXPECT_TRUE(seen.workSawStop) << "the owner's end reaches the work";
    EXPECT_FALSE(seen.resumed) << "nothing after the co_await ran";
    ASSERT_TRUE(outcome.threw());
    EXPECT_THROW(std::rethrow_exception(outcome.error), OwnerGone);
    // The pool's thread is joined before the semaphore and Seen it refers to are destroyed.
    pool.waitForDone();
}

TEST(BackgroundTask, CancelReachesRunningWorkAndSkipsWorkNotStarted) {
    QThreadPool pool;
    // With one thread, the second task stays queued behind the first, which loops until it is
    // stopped.
    pool.setMaxThreadCount(1);
    std::binary_semaphore started(0);
    Page page;
    std::atomic<bool> secondRan = false;
    std::atomic<int> rounds = 0;
    // The first runs until it is told to stop; the second waits behind it.
    auto first = runInBackground(&page, pool, [&](TaskControl& control) {
        started.release();
        while (!control.stopRequested()) {
            ++rounds;
            QThread::yieldCurrentThread();
        }
        return QStringLiteral("stopped after %1 rounds").arg(rounds.load());
    });
    // This work takes no TaskControl; runInBackground accepts work without one.
    auto second = runInBackground(&page, pool, [&] { secondRan = true; });
    // Once the first has signalled, it holds the only thread, so the second has not started yet.
    started.acquire();
    // The second is cancelled before the first is stopped. Otherwise the freed thread could pick
    // it up before the cancel arrived.
    second.cancel();
    first.cancel();
    QString said;
    // The overload with an out argument stores the task's value in said.
    ASSERT_TRUE(runTask(std::move(first), said).finished);
    EXPECT_TRUE(said.startsWith(QStringLiteral("stopped after"))) << said.toStdString();
    const test::TaskOutcome skipped = runTask(std::move(second));
    ASSERT_TRUE(skipped.finished);
    EXPECT_FALSE(secondRan);
    ASSERT_TRUE(skipped.threw());
    EXPECT_THROW(std::rethrow_exception(skipped.error), TaskCancelled);
}

TEST(BackgroundTask, WhatTheWorkThrowsReachesTheAwaiterOnItsThread) {
    QThreadPool pool;
    Page page;
    QThread* caughtOn = nullptr;
    QString caught;
    auto failing = [](Page* owner, QThreadPool& p, QThread*& where,
                      QString& what) -> QCoro::Task<> {
        // The exception thrown on the pool thread is carried back and rethrown at the co_await
        // below.
        auto task = runInBackground(owner, p, []() -> int {
            throw std::invalid_argument("station P02.9 is not in the cave");
        });
        try {
            co_await task;
        } catch (const std::invalid_argument& error) {
            where = QThread::currentThread();
            what = QString::fromUtf8(error.what());
        }
    };
    const test::TaskOutcome outcome = runTask(failing(&page, pool, caughtOn, caught));
    ASSERT_TRUE(outcome.finished);
    // The coroutine caught the error itself, so runTask sees a normal finish.
    EXPECT_FALSE(outcome.threw());
    EXPECT_EQ(caughtOn, QThread::currentThread());
    EXPECT_EQ(caught, QStringLiteral("station P02.9 is not in the cave"));
}

TEST(BackgroundTask, ProgressReachesTheOwnerOnItsThreadWhileItLives) {
    QThreadPool pool;
    Page page;
    std::vector<double> seen;
    std::vector<QThread*> threads;
    std::binary_semaphore step(0);
    std::binary_semaphore stepped(0);
    auto task = runInBackground(&page, pool, [&](TaskControl& control) {
        for (const double f : {0.25, 0.5, 2.0}) {  // 2.0 is said as 1
            step.acquire();
            control.setProgress(f);
            stepped.release();
        }
    });
    // The handler is attached after the start. Nothing is reported before it is set, because the
    // work waits on step before each setProgress.
    task.onProgress([&](double f) {
        seen.push_back(f);
        threads.push_back(QThread::currentThread());
    });
    // Lock-step for each value: release one step, wait until setProgress has been called, then
    // spin the event loop until the handler has run. Progress reaches the handler only through
    // this thread's events.
    for (std::size_t i = 0; i < 3; ++i) {
        step.release();
        stepped.acquire();
        ASSERT_TRUE(runUntil([&] { return seen.size() == i + 1; })) << i;
    }
    ASSERT_TRUE(runTask(std::move(task)).finished);
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1.0}));
    for (QThread* t : threads) EXPECT_EQ(t, QThread::currentThread());
}

TEST(BackgroundTask, OwnedByGuardsATaskStartedElsewhere) {
    QThreadPool pool;
    std::binary_semaphore gate(0);
    auto* page = new Page;
    std::atomic<bool> resumed = false;
    auto elsewhere = [](QThreadPool& p, std::binary_semaphore& g) -> QCoro::Task<int> {
        // A null owner ties the inner task to no object; ownedBy below supplies the owner
        // afterwards.
        auto inner = runInBackground(nullptr, p, [&g] {
            g.acquire();
            return 7;
        });
        co_return co_await inner;
    };
    auto guarded = [](Page* owner, QCoro::Task<int> inner,
                      std::atomic<bool>& flag) -> QCoro::Task<> {
        // ownedBy wraps a task started elsewhere, so the page's deletion makes this await throw
        // instead of resuming.
        auto task = ownedBy(owner, std::move(inner));
        owner->shown = co_await task;
        flag = true;
    };
    auto running = guarded(page, elsewhere(pool, gate), resumed);
    // The page is deleted while the inner work is still held at the closed gate.
    delete page;
    gate.release();
    const test::TaskOutcome outcome = runTask(std::move(running));
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(outcome.threw());
    pool.waitForDone();
}

// The same rules on the library's one worker, with a real library file.
TEST(BackgroundTask, OnTheLibraryWorker) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The service opens a fresh SQLite file in the temporary folder; its tasks run on one worker
    // thread.
    LibraryService service(dir.filePath(QStringLiteral("lib.sqlite")));
    Page page;

    // A result, read on the worker, delivered here.
    QThread* ranOn = nullptr;
    auto counting = service.task(&page, [&ranOn](LibraryContext& context) {
        ranOn = QThread::currentThread();
        return context.library.downloads().size();
    });
    // The values 99 here and below cannot come from an empty library, so reading 0 proves the
    // task's value was delivered.
    std::size_t downloads = 99;
    ASSERT_TRUE(runTask(std::move(counting), downloads).finished);
    EXPECT_EQ(downloads, 0u);
    EXPECT_NE(ranOn, QThread::currentThread());

    // A refusal of the library reaches the awaiter as the library's error.
    auto refused = service.task(&page, [](LibraryContext& context) {
        // The empty library has no cave 12345; the throw must carry a non-empty reason.
        context.caves.load(12345);
        return 0;
    });
    int none = 0;
    const test::TaskOutcome failed = runTask(std::move(refused), none);
    ASSERT_TRUE(failed.finished);
    ASSERT_TRUE(failed.threw());
    try {
        std::rethrow_exception(failed.error);
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()), "") << "said why";
    }

    // A change cancelled before the worker reached it is not made: the
    // worker is held by a first call until both are queued.
    std::binary_semaphore gate(0);
    // This call holds the single worker until the gate opens, so the next task is still queued
    // when it is cancelled.
    auto holding = service.task(&page, [&gate](LibraryContext&) { gate.acquire(); });
    auto making = service.task(
        &page, [](LibraryContext& context) { return context.caves.createCave("Sump", {}).first; });
    making.cancel();
    gate.release();
    ASSERT_TRUE(runTask(std::move(holding)).finished);
    int64_t made = 0;
    const test::TaskOutcome skipped = runTask(std::move(making), made);
    ASSERT_TRUE(skipped.finished);
    EXPECT_THROW(std::rethrow_exception(skipped.error), TaskCancelled);
    auto listing =
        service.task(&page, [](LibraryContext& context) { return context.caves.caves().size(); });
    std::size_t caves = 99;
    ASSERT_TRUE(runTask(std::move(listing), caves).finished);
    // No cave was created, so the cancelled change never ran.
    EXPECT_EQ(caves, 0u);

    // A page gone before its read is back: nothing delivered.
    auto* gone = new Page;
    std::atomic<bool> resumed = false;
    auto reading = [](LibraryService& s, Page* owner, std::atomic<bool>& flag) -> QCoro::Task<> {
        // readTask's result is used through value_or.
        auto task =
            s.readTask(owner, [](LibraryContext& context) { return context.caves.caves().size(); });
        const auto n = co_await task;
        owner->shown = static_cast<int>(n.value_or(0));
        flag = true;
    };
    std::binary_semaphore busy(0);
    // A task with no owner occupies the worker, so the read is still waiting when its page is
    // deleted.
    auto blocking = service.task(nullptr, [&busy](LibraryContext&) { busy.acquire(); });
    auto running = reading(service, gone, resumed);
    // The page goes before the worker is freed, so the read's result finds its owner gone.
    delete gone;
    busy.release();
    ASSERT_TRUE(runTask(std::move(blocking)).finished);
    const test::TaskOutcome outcome = runTask(std::move(running));
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(resumed);
    ASSERT_TRUE(outcome.threw());
    EXPECT_THROW(std::rethrow_exception(outcome.error), OwnerGone);
}

}  // namespace
}  // namespace quavin
