// The cave document without a window: it reads and processes on its worker,
// keeps the last good drawing when processing fails, says why, applies a
// change before reading the cave back, and drops results a later request overtook.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "cavedocument.h"
#include "caveprocessor.h"
#include "cavesample.h"
#include "survexengine.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using test::makeSampleCave;
using test::runTask;

// A library of one cave and a processing that can be told to fail or to
// wait, recording on which thread each call ran.
struct FakeCaves {
    std::mutex lock;
    cave::Cave stored = makeSampleCave({}).cave;
    cave::CaveResult result = makeSampleCave({}).result;
    std::atomic<bool> failLoad = false;
    std::atomic<bool> failProcess = false;
    std::atomic<int> loads = 0;
    std::atomic<int> processes = 0;
    std::atomic<bool> ranOnWindowThread = false;
    std::atomic<int> delayMs = 0;
    QThread* window = QThread::currentThread();

    CaveServices services() {
        CaveServices s;
        s.load = [this](int64_t id) {
            ranOnWindowThread = ranOnWindowThread || QThread::currentThread() == window;
            ++loads;
            if (failLoad) throw std::runtime_error("the library is locked by another program");
            if (id != stored.id) throw std::runtime_error("there is no such cave");
            std::lock_guard guard(lock);
            return stored;
        };
        s.process = [this](const cave::Cave& c, std::stop_token) {
            ranOnWindowThread = ranOnWindowThread || QThread::currentThread() == window;
            const int n = ++processes;
            if (delayMs > 0) QThread::msleep(static_cast<unsigned long>(delayMs.load()));
            if (failProcess) throw std::runtime_error("cavern stopped: syntax error in P02");
            cave::CaveResult r = result;
            // Each result says which run made it and how many joins it saw.
            r.cavernSummary = std::to_string(n) + ":" + std::to_string(c.joins.size());
            return r;
        };
        s.suggest = [](const cave::Cave& c) {
            return std::vector<cave::Join>{{0, {c.sections[1].sectionId, 0}, {100, 3}}};
        };
        return s;
    }
};

TEST(CaveDocument, OpensAndProcessesOffTheWindowThread) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    int changes = 0;
    QObject::connect(&document, &CaveDocument::changed, [&] { ++changes; });
    bool opened = false;
    ASSERT_TRUE(runTask(document.open(1), opened).finished);
    EXPECT_TRUE(opened);
    EXPECT_EQ(document.status(), CaveDocument::Status::Ready);
    ASSERT_TRUE(document.result());
    EXPECT_EQ(document.result()->stations.size(), caves.result.stations.size());
    EXPECT_EQ(document.cave().name, "Sample cave");
    EXPECT_EQ(document.suggestions().size(), 1u);
    EXPECT_FALSE(caves.ranOnWindowThread);
    EXPECT_GT(changes, 2);  // loading, processing, ready
    EXPECT_TRUE(document.statusText().startsWith(QStringLiteral("Sample cave: ")))
        << document.statusText().toStdString();
    EXPECT_TRUE(document.problem().isEmpty());
}

TEST(CaveDocument, FailuresSayWhyAndKeepTheLastDrawing) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    bool done = true;

    // An unknown cave: nothing to show, the reason in the line.
    ASSERT_TRUE(runTask(document.open(99), done).finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(document.status(), CaveDocument::Status::Failed);
    EXPECT_EQ(document.problem(), QStringLiteral("Could not open the cave: there is no such cave"));
    EXPECT_FALSE(document.result());

    ASSERT_TRUE(runTask(document.open(1), done).finished);
    ASSERT_TRUE(done);
    const auto good = document.result();

    caves.failProcess = true;
    ASSERT_TRUE(runTask(document.process(), done).finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(document.status(), CaveDocument::Status::Failed);
    EXPECT_EQ(document.statusText(),
              QStringLiteral("Could not process Sample cave: cavern stopped: syntax error in P02"));
    EXPECT_EQ(document.result(), good) << "the last good drawing stays";

    caves.failProcess = false;
    caves.failLoad = true;
    ASSERT_TRUE(runTask(document.reload(), done).finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(document.problem(), QStringLiteral("Could not read the cave again: the library is "
                                                 "locked by another program"));
    EXPECT_EQ(document.result(), good);
}

TEST(CaveDocument, AChangeIsStoredThenReadBackAndProcessed) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    bool done = false;
    ASSERT_TRUE(runTask(document.open(1), done).finished);
    const std::size_t joins = caves.stored.joins.size();
    ASSERT_TRUE(runTask(document.change(QStringLiteral("add the join"),
                                        [&] {
                                            std::lock_guard guard(caves.lock);
                                            caves.stored.joins.push_back({99, {105, 0}, {100, 2}});
                                        }),
                        done)
                    .finished);
    EXPECT_TRUE(done);
    EXPECT_EQ(document.cave().joins.size(), joins + 1);
    EXPECT_EQ(document.result()->cavernSummary, "2:" + std::to_string(joins + 1));

    // A change the library refuses: said so, the cave as it was.
    const auto before = document.result();
    ASSERT_TRUE(runTask(document.change(QStringLiteral("add the join"),
                                        [] { throw std::runtime_error("P01.3 is already P02.0"); }),
                        done)
                    .finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(document.problem(), QStringLiteral("Could not add the join: P01.3 is already P02.0"));
    EXPECT_EQ(document.result(), before);
    EXPECT_EQ(document.cave().joins.size(), joins + 1);
}

// The library moved (another program wrote): the cave is processed again
// only when what the library keeps of it changed.
TEST(CaveDocument, FollowingTheLibraryProcessesOnlyACaveThatChanged) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    bool done = true;
    ASSERT_TRUE(runTask(document.follow(), done).finished);
    EXPECT_FALSE(done) << "no cave open: nothing to follow";
    ASSERT_TRUE(runTask(document.open(1), done).finished);
    ASSERT_TRUE(done);
    const auto first = document.result();

    ASSERT_TRUE(runTask(document.follow(), done).finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(caves.processes, 1) << "the same cave is not processed again";
    EXPECT_EQ(document.result(), first);

    {
        std::lock_guard guard(caves.lock);
        caves.stored.joins.push_back(
            {7, {caves.stored.sections[1].sectionId, 0}, {caves.stored.sections[0].sectionId, 2}});
    }
    ASSERT_TRUE(runTask(document.follow(), done).finished);
    EXPECT_TRUE(done);
    EXPECT_EQ(document.status(), CaveDocument::Status::Ready);
    ASSERT_EQ(document.cave().joins.size(), caves.stored.joins.size());
    EXPECT_EQ(document.result()->cavernSummary, "2:" + std::to_string(caves.stored.joins.size()));

    // A cave gone from the library says so.
    caves.failLoad = true;
    ASSERT_TRUE(runTask(document.follow(), done).finished);
    EXPECT_FALSE(done);
    EXPECT_EQ(document.problem(), QStringLiteral("Could not read the cave again: the library is "
                                                 "locked by another program"));
}

TEST(CaveDocument, ALaterRequestWinsOverAnEarlierOne) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    bool done = false;
    ASSERT_TRUE(runTask(document.open(1), done).finished);
    caves.delayMs = 100;
    // Two processings asked one after the other: the first one's result,
    // arriving first, is overtaken and dropped; the second one's is shown.
    bool first = true;
    bool second = false;
    auto slow = document.process();
    ASSERT_TRUE(runTask(document.process(), second).finished);
    ASSERT_TRUE(runTask(std::move(slow), first).finished);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(document.result()->cavernSummary.substr(0, 2), "3:");
    EXPECT_EQ(document.status(), CaveDocument::Status::Ready);
}

TEST(CaveDocument, GoingAwayWhileProcessingIsSafe) {
    FakeCaves caves;
    caves.delayMs = 150;
    auto document = std::make_unique<CaveDocument>(caves.services());
    auto running = document->open(1);
    QCoreApplication::processEvents();
    document.reset();  // waits for the worker; the task must not touch it after
    bool done = true;
    const auto outcome = runTask(std::move(running), done, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(done);
}

// Closing the window while cavern runs: the document stops it instead of
// waiting for it. The processing is the real one with a "cavern" that would
// take half a minute.
TEST(CaveDocument, GoingAwayStopsTheCavernRunning) {
    QTemporaryDir folder;
    const QString slow = folder.filePath(QStringLiteral("slow-cavern"));
    std::ofstream(slow.toStdString()) << "#!/bin/sh\nexec sleep 30\n";
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    cave::SurvexTools tools;
    tools.cavern = slow.toStdString();
    std::atomic<bool> started = false;
    FakeCaves caves;
    CaveServices services = caves.services();
    services.process = [&](const cave::Cave& c, std::stop_token stop) {
        started = true;
        return quavin::test::processWithSurvex(c, tools, std::move(stop));
    };
    auto document = std::make_unique<CaveDocument>(services);
    auto running = document->open(1);
    QElapsedTimer waited;
    waited.start();
    while (!started && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_TRUE(started);
    QThread::msleep(200);  // cavern is running
    QElapsedTimer closing;
    closing.start();
    document.reset();
    EXPECT_LT(closing.elapsed(), 1000);
    bool done = true;
    EXPECT_TRUE(runTask(std::move(running), done, std::chrono::seconds(5)).finished);
    EXPECT_FALSE(done);
}

// A cave shown again as it was (opened again, or a change undone) shows
// the result kept for it without processing; a changed cave is processed;
// PROCESS AGAIN always processes.
TEST(CaveDocument, AResultIsKeptForTheCavesContentAndShownAgainWithoutProcessing) {
    FakeCaves caves;
    CaveDocument document(caves.services());
    bool done = false;
    ASSERT_TRUE(runTask(document.open(1), done).finished);
    const auto first = document.result();
    ASSERT_TRUE(runTask(document.open(1), done).finished);
    EXPECT_TRUE(done);
    EXPECT_EQ(caves.processes, 1);
    EXPECT_EQ(document.result(), first);
    EXPECT_EQ(document.suggestions().size(), 1u);

    const cave::Join join{99, {caves.stored.sections[1].sectionId, 0}, {100, 2}};
    const auto store = [&](bool add) {
        return [&caves, join, add] {
            std::lock_guard guard(caves.lock);
            if (add) {
                caves.stored.joins.push_back(join);
            } else {
                caves.stored.joins.pop_back();
            }
        };
    };
    ASSERT_TRUE(
        runTask(document.change(QStringLiteral("add the join"), store(true)), done).finished);
    EXPECT_EQ(caves.processes, 2) << "a changed cave is processed";
    ASSERT_TRUE(runTask(document.change(QStringLiteral("undo"), store(false)), done).finished);
    EXPECT_TRUE(done);
    EXPECT_EQ(caves.processes, 2) << "the cave as it was before shows its kept result";
    EXPECT_EQ(document.result(), first);

    ASSERT_TRUE(runTask(document.reload(), done).finished);
    EXPECT_EQ(caves.processes, 3) << "PROCESS AGAIN processes";
    EXPECT_NE(document.result(), first);
}

// The page's Stop during a long cavern: the program is killed at once, the
// cave drawn from its own shots with a line saying who stopped it, and that
// result is not kept as the cave's.
TEST(CaveDocument, StopEndsTheProcessingAndSaysWhoStoppedIt) {
    QTemporaryDir folder;
    const QString slow = folder.filePath(QStringLiteral("slow-cavern"));
    std::ofstream(slow.toStdString()) << "#!/bin/sh\nexec sleep 30\n";
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    cave::SurvexTools tools;
    tools.cavern = slow.toStdString();
    tools.stoppedBy = "by you (Stop)";
    std::atomic<int> started = 0;
    FakeCaves caves;
    CaveServices services = caves.services();
    services.process = [&](const cave::Cave& c, std::stop_token stop) {
        ++started;
        return cave::processCave(c, tools, std::move(stop));
    };
    CaveDocument document(services);
    auto running = document.open(1);
    QElapsedTimer waited;
    waited.start();
    while (started == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents();
    ASSERT_EQ(started, 1);
    EXPECT_EQ(document.status(), CaveDocument::Status::Processing);
    QThread::msleep(200);  // cavern is running
    QElapsedTimer stopping;
    stopping.start();
    document.stop();
    bool done = false;
    ASSERT_TRUE(runTask(std::move(running), done, std::chrono::seconds(5)).finished);
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_TRUE(done);
    EXPECT_EQ(document.status(), CaveDocument::Status::Ready);
    ASSERT_TRUE(document.result());
    EXPECT_FALSE(document.result()->closedBySurvex);
    bool said = false;
    for (const cave::CaveMessage& m : document.result()->messages) {
        said = said || m.text.find("processing was stopped by you (Stop)") != std::string::npos;
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(document.processingMs(), 0);
    // Opened again: processed again, the stopped drawing was not the cave's result.
    tools.cavern = "/nonexistent/cavern";
    ASSERT_TRUE(runTask(document.open(1), done, std::chrono::seconds(5)).finished);
    EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace quavin
