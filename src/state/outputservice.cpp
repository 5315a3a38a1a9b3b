/*
 * Connects the window to output files. chooseOutputPath turns a dialog answer into a path carrying
 * the format's suffix, and asks about replacing only when that suffix produced a different name
 * that already exists. copyInSteps snapshots a section list across event-loop turns.
 * writeOutputOffThread and writeFolderOffThread check the target on the calling thread, then hand
 * the write callback to runOffThread. runOffThread runs it on a two-thread pool and reports back
 * through a QPromise/QFuture pair, where an empty string means success.
 */
#include "outputservice.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QCoroFuture>
#include <QCoroTimer>

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <chrono>
#include <exception>
#include <memory>

#include "outputfile.h"

namespace quavin {

namespace {

QString withSuffix(const QString& chosen, const QString& suffix) {
    return QString::fromStdString(outputPath(chosen.toStdString(), suffix.toStdString()));
}

}  // namespace

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QCoro::Task<std::optional<QString>> chooseOutputPath(SaveDialog& dialog, SaveRequest request) {
    const auto chosen = co_await dialog.chooseSaveFile(request);
    // An empty answer is treated the same as a cancel.
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    // The suffix rule is the tool's: applied to the name as the user typed it.
    const QString path = withSuffix(*chosen, request.suffix);
    // Coroutine statements kept plain: GCC 12 fails on a co_await inside && or
    // on temporaries in its full expression.
    if (path == *chosen || !outputExists(nativePath(path))) co_return path;
    // Only reached when the suffix changed the typed name and the new file already exists.
    const bool replace = co_await dialog.confirmReplace(path);
    if (!replace) co_return std::nullopt;
    co_return path;
}

std::optional<QString> outputRefusal(const QString& path) {
    if (const auto reason = unwritableReason(nativePath(path))) {
        return QString::fromLocal8Bit(reason->c_str());
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<const SectionList>> copyInSteps(const SectionList& list) {
    constexpr std::size_t kShotsPerStep = 20'000;
    constexpr int kTries = 3;
    // Each try starts a fresh copy; a try is abandoned when the source's size or buffer address
    // moved during a pause.
    for (int attempt = 0; attempt < kTries; ++attempt) {
        auto copy = std::make_shared<SectionList>();
        const std::size_t size = list.sections.size();
        const Section* storage = list.sections.data();
        copy->sections.reserve(size);
        bool changed = false;
        while (copy->sections.size() < size) {
            std::size_t shots = 0;
            while (copy->sections.size() < size && shots < kShotsPerStep) {
                const Section& section = list.sections[copy->sections.size()];
                // A section counts as its shots plus one, so empty sections still use up the
                // step's budget. With 99-shot sections, a step copies 200 sections (200 × 100 =
                // 20,000) before it yields.
                shots += section.shots.size() + 1;
                copy->sections.push_back(section);
            }
            // Stops before sleeping once the last section is copied, so a list that fits in one
            // step never yields.
            if (copy->sections.size() == size) break;
            // A zero-length sleep resumes the coroutine on a later event-loop turn, which lets the
            // window paint between steps.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (list.sections.size() != size || list.sections.data() != storage) {
                changed = true;
                break;
            }
        }
        if (!changed) co_return copy;
    }
    // After three abandoned tries, the list is copied in a single step without yielding.
    co_return std::make_shared<const SectionList>(list);
}

QThreadPool& outputWriters() {
    static QThreadPool pool;
    // The cap is set again on every call; the pool itself is created once.
    pool.setMaxThreadCount(2);
    return pool;
}

namespace {

// Nice 10 on this thread alone (Linux schedules threads on their own nice
// value); once per thread, since a user may not lower it back.
void yieldToTheWindow() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace

namespace {

// Runs write(target) on a writer thread; nothing when it succeeded, else the reason.
QCoro::Task<std::optional<QString>> runOffThread(
    std::string target, std::function<void(const std::string& nativePath)> write) {
    // Held by both the coroutine and the pool's lambda, so the promise lives until whichever of
    // them finishes last.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> done = promise->future();
    promise->start();
    outputWriters().start([promise, target = std::move(target), write = std::move(write)] {
        yieldToTheWindow();
        QString failure;
        try {
            write(target);
        } catch (const std::exception& error) {
            failure = QString::fromLocal8Bit(error.what());
            // The awaiting side reads an empty string as success, so an exception with an empty
            // message gets a fixed text instead.
            if (failure.isEmpty()) failure = QStringLiteral("the write failed");
        } catch (...) {
            failure = QStringLiteral("the write failed");
        }
        promise->addResult(failure);
        promise->finish();
    });
    const QString failure = co_await done;
    if (failure.isEmpty()) co_return std::nullopt;
    co_return failure;
}

}  // namespace

QCoro::Task<std::optional<QString>> writeOutputOffThread(
    QString path, std::function<void(const std::string& nativePath)> write) {
    // A refused path returns its reason without starting any worker.
    if (auto refusal = outputRefusal(path)) co_return refusal;
    // Named, not a temporary in the co_await: GCC 12 destroys those twice.
    QCoro::Task<std::optional<QString>> writing = runOffThread(nativePath(path), std::move(write));
    const std::optional<QString> failure = co_await std::move(writing);
    co_return failure;
}

QCoro::Task<std::optional<QString>> writeFolderOffThread(
    QString folder, std::function<void(const std::string& nativePath)> write) {
    const std::string target = nativePath(folder);
    if (const auto reason = unwritableFolderReason(target)) {
        co_return QString::fromLocal8Bit(reason->c_str());
    }
    QCoro::Task<std::optional<QString>> writing = runOffThread(target, std::move(write));
    const std::optional<QString> failure = co_await std::move(writing);
    co_return failure;
}

}  // namespace quavin
