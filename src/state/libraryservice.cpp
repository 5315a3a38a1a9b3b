/*
 * Runs every library job on one worker thread. post queues a job onto LibraryWorker, which opens
 * the Library and its two stores lazily, hands the job a context or the open error, and then
 * checks whether the file changed. A change raises a generation counter on the worker; that value
 * is sent back to the service's thread and emitted as changed() only when it is higher than the
 * last one. Each post carries a QPromise that callers can await or block on. drain posts an empty
 * job, and the destructor closes the worker's objects on the worker thread before stopping it.
 */
#include "libraryservice.h"

#include <QMetaObject>
#include <QPromise>
#include <QTimer>
#include <filesystem>

#include "outputservice.h"
#include "sqlitedb.h"

namespace quavin {

// The worker's side: the connection, its stores and what was last seen of
// the file. Lives on the service's thread; every member is used there only.
class LibraryWorker : public QObject {
public:
    LibraryWorker(std::string path, Library::Access access, std::function<void(uint64_t)> heard)
        : path_(std::move(path)), access_(access), heard_(std::move(heard)) {}

    // look() after the job picks up any write the job made.
    void run(bool create, const LibraryService::Job& job) {
        std::exception_ptr openError;
        LibraryContext* context = open(create, openError);
        job(context, openError);
        look();
    }

    // Off only stops the timer and keeps it; turning it on again restarts it with the new
    // interval.
    void watch(bool on, int intervalMs) {
        if (!on) {
            if (timer_) timer_->stop();
            return;
        }
        if (!timer_) {
            timer_ = new QTimer(this);
            QObject::connect(timer_, &QTimer::timeout, this, [this] {
                std::exception_ptr ignored;
                // A tick opens the file if it has appeared meanwhile, never creating it, and drops
                // any open error; the next job reports that error.
                open(false, ignored);
                look();
            });
        }
        timer_->start(intervalMs);
    }

    // The context and stores refer to library_, so library_ is released last.
    void close() {
        delete timer_;
        timer_ = nullptr;
        context_.reset();
        caves_.reset();
        corrections_.reset();
        library_.reset();
    }

private:
    LibraryContext* open(bool create, std::exception_ptr& error) {
        // Once open, the connection is reused; create matters only for the first open.
        if (library_) return context_.get();
        if (path_.empty()) return nullptr;
        std::error_code missing;
        // The error_code overload does not throw; an error counts as no file.
        if (!create && !std::filesystem::exists(path_, missing)) return nullptr;
        try {
            library_ = std::make_unique<Library>(path_, access_);
            corrections_ = std::make_unique<CorrectionStore>(*library_);
            caves_ = std::make_unique<CaveStore>(*library_);
            context_.reset(new LibraryContext{*library_, *corrections_, *caves_});
        } catch (...) {
            // Drops whatever was built, so the next call tries the open again from nothing.
            close();
            error = std::current_exception();
            return nullptr;
        }
        // Opened: what anyone showed from before (nothing) is out of date.
        dataVersion_ = -1;
        totalChanges_ = -1;
        moved();
        look();
        return context_.get();
    }

    // Moves the generation when this connection wrote or another committed
    // since the last look.
    void look() {
        if (!library_) return;
        try {
            sqlite::Database& db = library_->database();
            // data_version changes when another connection commits, and total_changes counts this
            // connection's own writes, so together they catch both kinds of change.
            const int64_t version = db.scalar("PRAGMA data_version");
            const int64_t changes = sqlite3_total_changes64(db.handle());
            const bool first = dataVersion_ < 0;
            // Example: the baseline is version 4 and 10 changes; a job inserts 2 rows, giving 12
            // changes and so moved(). The next look sees 4 and 12 and does nothing.
            if (!first && (version != dataVersion_ || changes != totalChanges_)) moved();
            dataVersion_ = version;
            totalChanges_ = changes;
        } catch (const std::exception&) {  // a busy or damaged file: the next call says why
        }
    }

    // Pre-increment: the first generation reported is 1, above the service's initial 0.
    void moved() { heard_(++generation_); }

    std::string path_;
    Library::Access access_;
    std::function<void(uint64_t)> heard_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<CorrectionStore> corrections_;
    std::unique_ptr<CaveStore> caves_;
    std::unique_ptr<LibraryContext> context_;
    QTimer* timer_ = nullptr;
    int64_t dataVersion_ = -1;
    int64_t totalChanges_ = -1;
    uint64_t generation_ = 0;
};

LibraryService::LibraryService(QString path, QObject* parent)
    : LibraryService(std::move(path), Library::Access::ReadWrite, parent) {}

LibraryService::LibraryService(QString path, Library::Access access, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    // The worker ends before the service: a queued call to it is safe.
    worker_ = new LibraryWorker(
        path_.isEmpty() ? std::string() : nativePath(path_), access, [this](uint64_t generation) {
            // heard_ runs on the worker; the queued call moves the generation onto the service's
            // own thread.
            QMetaObject::invokeMethod(
                this, [this, generation] { heard(generation); }, Qt::QueuedConnection);
        });
    // The worker has no parent, so it can move to thread_; the destructor deletes it after the
    // thread has ended.
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("library"));
    thread_.start();
}

LibraryService::~LibraryService() {
    // Blocking: close runs on the worker after every job queued before it, so the objects are
    // destroyed on the thread that made them.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void LibraryService::setWatching(bool watching, int intervalMs) {
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, watching, intervalMs] { worker->watch(watching, intervalMs); },
        Qt::QueuedConnection);
}

QFuture<void> LibraryService::post(bool create, Job job) {
    // Shared by the returned future and the queued lambda; finish() after the run completes the
    // future.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, create, job = std::move(job), promise] {
            worker->run(create, job);
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void LibraryService::drain() {
    // Jobs run in queue order, so when this empty job finishes every earlier one has too; create
    // false never makes the file.
    post(false, [](LibraryContext*, std::exception_ptr) {}).waitForFinished();
}

void LibraryService::heard(uint64_t generation) {
    // Stale or repeated values, such as 3 arriving after 4, are ignored.
    if (generation <= generation_) return;
    generation_ = generation;
    emit changed(generation);
}

}  // namespace quavin
