#include "cavedocument.h"

#include "backgroundtask.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <exception>
#include <optional>
#include <utility>

namespace quavin {
namespace {

struct Processed {
    cave::CaveResult result;
    std::vector<cave::Join> suggestions;
    qint64 elapsedMs = 0;
};

// What went wrong, in one line for the caver.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        if (!text.isEmpty()) return text;
    } catch (...) {
    }
    return QStringLiteral("an unexpected error");
}

}  // namespace

CaveDocument::CaveDocument(CaveServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // One processing at a time, in the order asked.
    processing_.setMaxThreadCount(1);
}

CaveDocument::~CaveDocument() {
    stopping_.request_stop();
    processing_.waitForDone();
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
    const quint64 generation = ++generation_;
    ++loads_;
    problem_.clear();
    setStatus(Status::Loading);
    if (!services_.load) {
        fail(failurePrefix + QStringLiteral("there is no library"));
        co_return false;
    }
    std::optional<cave::Cave> loaded;
    std::exception_ptr failure;
    try {
        auto loading = ownedBy(this, services_.load(caveId));
        loaded.emplace(co_await loading);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (generation != generation_) co_return false;
    if (failure) {
        fail(failurePrefix + failureText(failure));
        co_return false;
    }
    cave_ = std::move(*loaded);
    emit changed();
    const bool done = co_await process(reuse);
    co_return done;
}

QCoro::Task<bool> CaveDocument::follow() {
    if (!isOpen() || caveId_ == 0 || !services_.load) co_return false;
    const quint64 loads = ++loads_;
    // Read after whatever is queued on the library's worker; nothing on show
    // changes until it is back and differs.
    std::optional<cave::Cave> loaded;
    std::exception_ptr failure;
    try {
        auto loading = ownedBy(this, services_.load(caveId_));
        loaded.emplace(co_await loading);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (loads != loads_) co_return false;  // a later read is on its way
    if (failure) {
        fail(QStringLiteral("Could not read the cave again: ") + failureText(failure));
        co_return false;
    }
    if (*loaded == cave_) co_return false;
    cave_ = std::move(*loaded);
    emit changed();
    const bool done = co_await process(true);
    co_return done;
}

QCoro::Task<bool> CaveDocument::process(bool reuse) {
    const quint64 generation = ++generation_;
    problem_.clear();
    if (reuse) {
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
    const cave::Cave processed = cave_;
    // Stopped by a cancel of the task or by the document going away.
    auto job = [process = services_.process, suggest = services_.suggest, cave = cave_,
                closing = stopping_.get_token()](TaskControl& control) {
        QElapsedTimer timer;
        timer.start();
        std::stop_source stop;
        const auto stopIt = [&stop] { stop.request_stop(); };
        const std::stop_callback onCancel(control.stopToken(), stopIt);
        const std::stop_callback onClose(closing, stopIt);
        Processed processed{process(cave, stop.get_token()), {}, 0};
        if (suggest) processed.suggestions = suggest(cave);
        processed.elapsedMs = timer.elapsed();
        return processed;
    };
    std::optional<Processed> outcome;
    QString failure;
    try {
        auto running = runInBackground(this, processing_, std::move(job));
        outcome.emplace(co_await running);
    } catch (const std::exception&) {
        failure = failureText(std::current_exception());
    }
    if (generation != generation_) co_return false;
    processingSince_ = -1;
    if (!outcome) {
        // The last good drawing stays; the line says why it is not new.
        const QString name =
            cave_.name.empty() ? QStringLiteral("the cave") : QString::fromStdString(cave_.name);
        fail(QStringLiteral("Could not process %1: %2").arg(name, failure));
        co_return false;
    }
    auto result = std::make_shared<const cave::CaveResult>(std::move(outcome->result));
    kept_.keep(caveId, processed, {result, outcome->suggestions, outcome->elapsedMs});
    showResult(std::move(result), std::move(outcome->suggestions), outcome->elapsedMs);
    co_return true;
}

void CaveDocument::showResult(std::shared_ptr<const cave::CaveResult> result,
                              std::vector<cave::Join> suggestions, qint64 processedMs) {
    result_ = std::move(result);
    // A new result shows its worst loop when that one is bad.
    chosenLoop_.reset();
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

QCoro::Task<bool> CaveDocument::change(QString what, std::function<QCoro::Task<>()> store) {
    const quint64 generation = ++generation_;
    emit changeStarted();
    problem_.clear();
    setStatus(Status::Loading);
    QString failure;
    try {
        auto storing = ownedBy(this, store());
        co_await storing;
    } catch (const std::exception&) {
        failure = failureText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        // The change did not take: the cave on show is still the library's.
        if (generation == generation_) fail(QStringLiteral("Could not %1: %2").arg(what, failure));
        co_return false;
    }
    if (generation != generation_) co_return false;
    // An undo may bring back a cave whose result is kept.
    const bool done =
        co_await loadAndProcess(caveId_, QStringLiteral("Could not read the cave again: "), true);
    co_return done;
}

void CaveDocument::chooseLoop(std::optional<std::size_t> loop) {
    if (loop && (!result_ || *loop >= result_->measuredLoops.size())) loop.reset();
    if (loop == chosenLoop_) return;
    chosenLoop_ = loop;
    emit changed();
}

}  // namespace quavin
