// A cave open in the window: the cave as the library keeps it, its latest
// processing result, the joins suggested for it, and a line saying what is
// going on or what went wrong. Reading the library and processing (cavern
// and extend, or the program's own projection) run on a worker thread of the
// document's own, one job at a time in the order asked; the window's thread
// only receives the outcome. A result stays on show while the next one is
// made, and a result that a later request has overtaken is dropped. QtCore
// only: it runs in tests without a window.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "cave.h"
#include "caveresult.h"
#include "processingcache.h"

namespace quavin {

// What the document needs from the library and the processing. Each runs on
// the worker thread and reports a failure by throwing an exception whose
// what() is one line for the caver.
struct CaveServices {
    std::function<cave::Cave(int64_t caveId)> load;
    // Blocking: writes the project, runs cavern and extend, reads the results;
    // returns soon once the token is stopped (the document is going away).
    std::function<cave::CaveResult(const cave::Cave&, std::stop_token)> process;
    // Joins worth offering (applied only on the caver's word); may be empty.
    std::function<std::vector<cave::Join>(const cave::Cave&)> suggest;
};

class CaveDocument : public QObject {
    Q_OBJECT

public:
    enum class Status { Closed, Loading, Processing, Ready, Failed };

    explicit CaveDocument(CaveServices services, QObject* parent = nullptr);
    // Stops the processing running (cavern is killed) and waits for the job on
    // the worker; the tasks awaiting it end without touching the document.
    ~CaveDocument() override;

    Status status() const { return status_; }
    bool busy() const { return status_ == Status::Loading || status_ == Status::Processing; }
    const cave::Cave& cave() const { return cave_; }
    bool isOpen() const { return status_ != Status::Closed; }
    // The library id of the cave open (0 before the first open).
    int64_t caveId() const { return caveId_; }
    // The latest result, nothing before a processing has succeeded.
    std::shared_ptr<const cave::CaveResult> result() const { return result_; }
    const std::vector<cave::Join>& suggestions() const { return suggestions_; }
    // The loop as measured that the caver is looking at (an index into the
    // result's measuredLoops): after each processing the worst when it is
    // bad, else none.
    std::optional<std::size_t> chosenLoop() const { return chosenLoop_; }
    // Chooses that loop (none: out of range or nullopt); changed() when it differs.
    void chooseLoop(std::optional<std::size_t> loop);
    // Why the last request failed; empty when it did not.
    const QString& problem() const { return problem_; }
    // One line for the view: what runs now, how the last processing went, or the problem.
    QString statusText() const;

    // Reads the cave from the library and processes it; false when either
    // failed (problem() says why) or a later request overtook it.
    QCoro::Task<bool> open(int64_t caveId);
    // Reads the open cave again (after a change made elsewhere) and processes
    // it: PROCESS AGAIN, which processes what the library holds now, never
    // showing a kept result.
    QCoro::Task<bool> reload();
    // The library changed (another window, the tool): reads the open cave
    // again and processes it only when what the library keeps differs from
    // the cave on show. A request that reads the cave after this one makes it
    // unneeded. False when nothing was done or it failed.
    QCoro::Task<bool> follow();
    // Processes the cave on show as it is, without reading the library; the
    // result kept for this very cave (processingcache.h) is shown instead
    // when `reuse` and there is one (opening a cave, following the library,
    // after a change: never PROCESS AGAIN).
    QCoro::Task<bool> process(bool reuse = false);
    // Stops the processing running (the page's Stop): the program running is
    // killed and the cave drawn from its sections' own shots, the page saying
    // it was stopped by the caver. Nothing when none runs.
    void stop();
    // Milliseconds the processing running has taken so far (0 when none runs),
    // for the page's progress line.
    qint64 processingMs() const;
    // Runs `store` (a change to the library: a join, a section added) on the
    // worker, then reads the cave again and processes it. `what` names the
    // change in the problem line: "Could not add the join: <why>".
    QCoro::Task<bool> change(QString what, std::function<void()> store);

signals:
    // After every change of status, cave, result, suggestions or problem.
    void changed();
    // A change() began: the caver acted on the cave.
    void changeStarted();

private:
    QCoro::Task<bool> loadAndProcess(int64_t caveId, QString failurePrefix, bool reuse);
    void fail(const QString& text);
    void showResult(std::shared_ptr<const cave::CaveResult> result,
                    std::vector<cave::Join> suggestions, qint64 processedMs);
    void setStatus(Status status);

    CaveServices services_;
    QThreadPool worker_;
    // Stopped when the document goes away (a window closed during processing
    // does not wait for cavern) or on stop(); a new one for each processing.
    std::stop_source stopping_;
    ProcessingCache kept_;
    qint64 processingSince_ = -1;  // QDateTime msecs when the processing running began
    Status status_ = Status::Closed;
    int64_t caveId_ = 0;
    cave::Cave cave_;
    std::shared_ptr<const cave::CaveResult> result_;
    std::vector<cave::Join> suggestions_;
    std::optional<std::size_t> chosenLoop_;
    QString problem_;
    qint64 processedMs_ = -1;
    // Each request takes the next number; only the latest one's outcome is kept.
    quint64 generation_ = 0;
    // Each read of the cave from the library takes the next number.
    quint64 loads_ = 0;
};

}  // namespace quavin
