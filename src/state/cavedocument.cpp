/*
 * Holds one open cave, its processed result, join suggestions and a status line, and runs every
 * library read, store and processing as a job on a one-thread pool, so the jobs run in the order
 * they are started. Each coroutine resumes on the document's thread; a QPointer check drops the
 * outcome if the document is gone, and the generation_ counter makes an outcome stale once a later
 * operation has begun (loads_ does the same for follow()). Processed results are kept in kept_,
 * keyed by cave id and content, so a cave seen before shows without processing again. Each change
 * of status emits changed().
 */
#include "cavedocument.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <exception>
#include <optional>
#include <utility>

namespace quavin {
namespace {

// What a job on the worker gave: its value, or the line saying why not.
template <typename T>
struct JobOutcome {
    std::optional<T> value;
    QString failure;
    qint64 elapsedMs = 0;
};

// Every job yields exactly one result: its value, or failure text when it threw, plus the time it
// ran, so awaiting the future never sees an exception.
template <typename T>
QFuture<std::shared_ptr<JobOutcome<T>>> startJob(QThreadPool& pool, std::function<T()> job) {
    auto promise = std::make_shared<QPromise<std::shared_ptr<JobOutcome<T>>>>();
    QFuture<std::shared_ptr<JobOutcome<T>>> future = promise->future();
    promise->start();
    pool.start([promise, job = std::move(job)] {
        auto outcome = std::make_shared<JobOutcome<T>>();
        QElapsedTimer timer;
        timer.start();
        try {
            outcome->value.emplace(job());
        } catch (const std::exception& error) {
            outcome->failure = QString::fromUtf8(error.what());
        } catch (...) {
            // A non-std exception leaves the text empty, and so does an exception with an empty
            // what(); both then get the generic text below.
            outcome->failure.clear();
        }
        if (!outcome->value && outcome->failure.isEmpty())
            outcome->failure = QStringLiteral("an unexpected error");
        outcome->elapsedMs = timer.elapsed();
        promise->addResult(outcome);
        promise->finish();
    });
    return future;
}

struct Processed {
    cave::CaveResult result;
    std::vector<cave::Join> suggestions;
};

}  // namespace

CaveDocument::CaveDocument(CaveServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // One job at a time: a change to the library is read back only after it.
    worker_.setMaxThreadCount(1);
}

// Signals the token handed to the current processing job, then blocks until the running and queued
// jobs are done.
CaveDocument::~CaveDocument() {
    stopping_.request_stop();
    worker_.waitForDone();
}

QString CaveDocument::statusText() const {
    const QString name = QString::fromStdString(cave_.name);
    switch (status_) {
        case Status::Closed:
            return QStringLiteral("No cave open");
        case Status::Loading:
            return QStringLiteral("Reading the cave from your library\u2026");
        case Status::Processing: {
            // After a moment, how long it has run: long work is seen going on.
            const qint64 seconds = processingMs() / 1000;
            if (seconds < 2) return QStringLiteral("Processing %1\u2026").arg(name);
            return QStringLiteral("Processing %1\u2026 %2 s").arg(name).arg(seconds);
        }
        case Status::Failed:
            return problem_;
        case Status::Ready:
            break;
    }
    // Ready without a result happens when a cave was read but its processing failed before any
    // result existed.
    if (!result_) return name;
    const QString how = result_->closedBySurvex       ? QStringLiteral("closed by cavern")
                        : result_->closedByAdjustment ? QStringLiteral("closed by our adjustment")
                                                      : QStringLiteral("drawn without Survex");
    return QStringLiteral("%1: %2 stations, %3 legs, %4 in %5 s")
        .arg(name)
        .arg(result_->stations.size())
        .arg(result_->legs.size())
        .arg(how)
        .arg(static_cast<double>(std::max<qint64>(processedMs_, 0)) / 1000.0, 0, 'f', 1);
}

void CaveDocument::setStatus(Status status) {
    status_ = status;
    emit changed();
}

void CaveDocument::fail(const QString& text) {
    problem_ = text;
    status_ = Status::Failed;
    emit changed();
}

QCoro::Task<bool> CaveDocument::open(int64_t caveId) {
    // Reopening the same cave keeps its old drawing on show until the new one is ready.
    if (caveId != caveId_) {
        // Another cave: nothing of the one before stays on show.
        cave_ = cave::Cave{};
        result_.reset();
        suggestions_.clear();
    }
    caveId_ = caveId;
    const bool done =
        co_await loadAndProcess(caveId, QStringLiteral("Could not open the cave: "), true);
    co_return done;
}

QCoro::Task<bool> CaveDocument::reload() {
    const bool done =
        co_await loadAndProcess(caveId_, QStringLiteral("Could not read the cave again: "), false);
    co_return done;
}

QCoro::Task<bool> CaveDocument::loadAndProcess(int64_t caveId, QString failurePrefix, bool reuse) {
    QPointer<CaveDocument> self(this);
    const quint64 generation = ++generation_;
    // Bumping loads_ makes a follow() that is still waiting drop its read.
    ++loads_;
    problem_.clear();
    setStatus(Status::Loading);
    if (!services_.load) {
        fail(failurePrefix + QStringLiteral("there is no library"));
        co_return false;
    }
    std::function<cave::Cave()> job = [load = services_.load, caveId] { return load(caveId); };
    // Named, not a temporary in the co_await: GCC 12 destroys those twice.
    QFuture<std::shared_ptr<JobOutcome<cave::Cave>>> loading = startJob(worker_, std::move(job));
    const std::shared_ptr<JobOutcome<cave::Cave>> loaded = co_await loading;
    // A stale or orphaned load returns false without touching the status, which belongs to the
    // newer operation.
    if (!self || generation != generation_) co_return false;
    if (!loaded->value) {
        fail(failurePrefix + loaded->failure);
        co_return false;
    }
    cave_ = std::move(*loaded->value);
    emit changed();
    const bool done = co_await process(reuse);
    co_return done;
}

QCoro::Task<bool> CaveDocument::follow() {
    // Needs an open cave, a non-zero id and a loader; otherwise nothing is queued.
    if (!isOpen() || caveId_ == 0 || !services_.load) co_return false;
    QPointer<CaveDocument> self(this);
    const quint64 loads = ++loads_;
    // Read on the worker after whatever is queued there; nothing on show
    // changes until it is back and differs.
    std::function<cave::Cave()> job = [load = services_.load, caveId = caveId_] {
        return load(caveId);
    };
    QFuture<std::shared_ptr<JobOutcome<cave::Cave>>> loading = startJob(worker_, std::move(job));
    const std::shared_ptr<JobOutcome<cave::Cave>> loaded = co_await loading;
    // Only the latest read is applied, checked by loads_ rather than generation_.
    if (!self || loads != loads_) co_return false;  // a later read is on its way
    if (!loaded->value) {
        fail(QStringLiteral("Could not read the cave again: ") + loaded->failure);
        co_return false;
    }
    // A read equal to the cave on show changes nothing and returns false.
    if (*loaded->value == cave_) co_return false;
    cave_ = std::move(*loaded->value);
    emit changed();
    const bool done = co_await process(true);
    co_return done;
}

QCoro::Task<bool> CaveDocument::process(bool reuse) {
    QPointer<CaveDocument> self(this);
    const quint64 generation = ++generation_;
    problem_.clear();
    if (reuse) {
        // A cache hit goes straight to Ready, with no Processing status in between.
        if (std::optional<ProcessingCache::Kept> kept = kept_.find(caveId_, cave_)) {
            showResult(std::move(kept->result), std::move(kept->suggestions), kept->processedMs);
            co_return true;
        }
    }
    setStatus(Status::Processing);
    if (!services_.process) {
        fail(QStringLiteral("Could not process the cave: no processing is available"));
        co_return false;
    }
    // A processing overtaken by this one is stopped: its result would be dropped.
    stopping_.request_stop();
    stopping_ = std::stop_source();
    processingSince_ = QDateTime::currentMSecsSinceEpoch();
    const int64_t caveId = caveId_;
    // A copy from before the job starts is the cache key, because cave_ may be replaced while
    // processing runs.
    const cave::Cave processed = cave_;
    std::function<Processed()> job = [process = services_.process, suggest = services_.suggest,
                                      cave = cave_, stop = stopping_.get_token()] {
        Processed processed{process(cave, stop), {}};
        // Suggestions run in the same job, after processing, on the same cave copy.
        if (suggest) processed.suggestions = suggest(cave);
        return processed;
    };
    QFuture<std::shared_ptr<JobOutcome<Processed>>> running = startJob(worker_, std::move(job));
    const std::shared_ptr<JobOutcome<Processed>> outcome = co_await running;
    if (!self || generation != generation_) co_return false;
    processingSince_ = -1;
    if (!outcome->value) {
        // The last good drawing stays; the line says why it is not new.
        const QString name =
            cave_.name.empty() ? QStringLiteral("the cave") : QString::fromStdString(cave_.name);
        fail(QStringLiteral("Could not process %1: %2").arg(name, outcome->failure));
        co_return false;
    }
    // One shared result is held by both the cache and the display.
    auto result = std::make_shared<const cave::CaveResult>(std::move(outcome->value->result));
    kept_.keep(caveId, processed, {result, outcome->value->suggestions, outcome->elapsedMs});
    showResult(std::move(result), std::move(outcome->value->suggestions), outcome->elapsedMs);
    co_return true;
}

void CaveDocument::showResult(std::shared_ptr<const cave::CaveResult> result,
                              std::vector<cave::Join> suggestions, qint64 processedMs) {
    result_ = std::move(result);
    // A new result shows its worst loop when that one is bad.
    chosenLoop_.reset();
    // Only a bad first loop is pre-selected; otherwise no loop is chosen.
    if (!result_->measuredLoops.empty() && result_->measuredLoops.front().bad) chosenLoop_ = 0;
    suggestions_ = std::move(suggestions);
    processedMs_ = processedMs;
    setStatus(Status::Ready);
}

void CaveDocument::stop() {
    if (status_ == Status::Processing) stopping_.request_stop();
}

qint64 CaveDocument::processingMs() const {
    if (status_ != Status::Processing || processingSince_ < 0) return 0;
    return QDateTime::currentMSecsSinceEpoch() - processingSince_;
}

QCoro::Task<bool> CaveDocument::change(QString what, std::function<void()> store) {
    QPointer<CaveDocument> self(this);
    const quint64 generation = ++generation_;
    emit changeStarted();
    problem_.clear();
    setStatus(Status::Loading);
    // Wrapped to return true because a job must give a value for startJob to report success.
    std::function<bool()> job = [store = std::move(store)] {
        store();
        return true;
    };
    QFuture<std::shared_ptr<JobOutcome<bool>>> storing = startJob(worker_, std::move(job));
    const std::shared_ptr<JobOutcome<bool>> stored = co_await storing;
    // A failed store is reported only while no newer operation has begun; the failure text would
    // otherwise overwrite its status.
    if (!self) co_return false;
    if (!stored->value) {
        // The change did not take: the cave on show is still the library's.
        if (generation == generation_) {
            fail(QStringLiteral("Could not %1: %2").arg(what, stored->failure));
        }
        co_return false;
    }
    if (generation != generation_) co_return false;
    // An undo may bring back a cave whose result is kept.
    const bool done =
        co_await loadAndProcess(caveId_, QStringLiteral("Could not read the cave again: "), true);
    co_return done;
}

void CaveDocument::chooseLoop(std::optional<std::size_t> loop) {
    // An index past the loops, or any index without a result, becomes no choice: with 3 loops, 3
    // resets it.
    if (loop && (!result_ || *loop >= result_->measuredLoops.size())) loop.reset();
    // Choosing what is already chosen emits nothing.
    if (loop == chosenLoop_) return;
    chosenLoop_ = loop;
    emit changed();
}

}  // namespace quavin
