// The one owner of the survey library in a process: one worker thread with one
// connection to the file, opened on that thread, and every read and write of
// the library, its corrections and its caves run there, one after the other,
// as awaitable calls. The window's thread never waits on SQLite: it starts a
// call and resumes when its result is back. The tool may simply wait (wait()).
//
// The generation moves whenever the library changed: a call of this process
// that wrote, or another program (another window, `quavin correct`, an
// import) whose commit the worker notices (SQLite's data_version, looked at
// after each call and every half second while watching). changed() then
// tells whoever shows library data to read it again.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "backgroundtask.h"
#include "cavestore.h"
#include "correctionstore.h"
#include "library.h"

namespace quavin {

// What a call is handed on the worker: the connection and its two stores.
struct LibraryContext {
    Library& library;
    CorrectionStore& corrections;
    CaveStore& caves;
};

class LibraryWorker;

class LibraryService : public QObject {
    Q_OBJECT

public:
    // A call as the worker runs it: the context (null when the library is not
    // open) and why it could not be opened, if it could not.
    using Job = std::function<void(LibraryContext*, std::exception_ptr)>;

    // The library at path (an empty path: none; every call then fails with
    // "no library"). Nothing is opened until the first call.
    explicit LibraryService(QString path, QObject* parent = nullptr);
    // As above, the connection opened with access: ReadOnly for a caller that
    // only reads (the file is never made, brought up to date or written; a
    // missing one is "no library at PATH" for call() and wait()).
    LibraryService(QString path, Library::Access access, QObject* parent = nullptr);
    // Finishes the calls already started, then closes the connection.
    ~LibraryService() override;

    const QString& path() const { return path_; }
    // The library's generation as this thread last heard of it.
    uint64_t generation() const { return generation_; }
    // Calls started and not yet back.
    int pending() const { return pending_; }

    // Looks at the file for other programs' changes every interval (the
    // window does while it is shown); off: only after each call.
    void setWatching(bool watching, int intervalMs = 500);

    // Runs f(LibraryContext&) on the worker, the library opened (and made,
    // when no file is there yet) first, and resumes on the caller's thread
    // with its result; what f throws (LibraryError, CaveError) is thrown here.
    template <class F>
    auto call(F f) -> QCoro::Task<std::invoke_result_t<F, LibraryContext&>> {
        using R = std::invoke_result_t<F, LibraryContext&>;
        auto box = std::make_shared<Box<R>>();
        QFuture<void> done = post(
            true,
            [box, f = std::move(f)](LibraryContext* context, std::exception_ptr openError) mutable {
                box->run(f, context, openError);
            });
        ++pending_;
        return finish<R>(this, std::move(done), std::move(box));
    }

    // What work(LibraryContext&) or work(LibraryContext&, TaskControl&) returns.
    template <class F>
    using WorkResult = typename detail::WorkResult<F, LibraryContext>::type;

    // call() as a task for owner (see backgroundtask.h): work(LibraryContext&)
    // or work(LibraryContext&, TaskControl&) runs on the worker, its outcome
    // is delivered on the caller's thread only while owner exists, and a
    // cancel() before the worker reached it leaves the library untouched.
    template <class F>
    auto task(QObject* owner, F work) -> BackgroundTask<WorkResult<F>> {
        using R = WorkResult<F>;
        std::shared_ptr<TaskControl> control = TaskControl::make(owner);
        QCoro::Task<R> running = call(controlled(control, std::move(work)));
        return BackgroundTask<R>(std::move(control), std::move(running));
    }
    // read() as a task for owner: nothing when there is no library file.
    template <class F>
    auto readTask(QObject* owner, F work) -> BackgroundTask<std::optional<WorkResult<F>>> {
        using R = std::optional<WorkResult<F>>;
        std::shared_ptr<TaskControl> control = TaskControl::make(owner);
        QCoro::Task<R> running = read(controlled(control, std::move(work)));
        return BackgroundTask<R>(std::move(control), std::move(running));
    }

    // As call(), but a library file that is not there is not made: nothing
    // then (for what only reads: lists, exports, the window's corrections).
    template <class F>
    auto read(F f) -> QCoro::Task<std::optional<std::invoke_result_t<F, LibraryContext&>>> {
        using R = std::invoke_result_t<F, LibraryContext&>;
        auto box = std::make_shared<Box<std::optional<R>>>();
        QFuture<void> done = post(
            false,
            [box, f = std::move(f)](LibraryContext* context, std::exception_ptr openError) mutable {
                if (!context && !openError) return;  // no file: nothing to read
                auto g = [&f](LibraryContext& c) { return std::optional<R>(f(c)); };
                box->run(g, context, openError);
            });
        ++pending_;
        return finish<std::optional<R>, true>(this, std::move(done), std::move(box));
    }

    // call() for a caller that may block (the tool, a writer's thread):
    // waits for the worker and returns f's result or throws what f threw.
    template <class F>
    auto wait(F f) -> std::invoke_result_t<F, LibraryContext&> {
        using R = std::invoke_result_t<F, LibraryContext&>;
        auto box = std::make_shared<Box<R>>();
        QFuture<void> done = post(
            true,
            [box, f = std::move(f)](LibraryContext* context, std::exception_ptr openError) mutable {
                box->run(f, context, openError);
            });
        done.waitForFinished();
        return box->take();
    }

    // read() for a caller that may block.
    template <class F>
    auto waitRead(F f) -> std::optional<std::invoke_result_t<F, LibraryContext&>> {
        using R = std::invoke_result_t<F, LibraryContext&>;
        auto box = std::make_shared<Box<std::optional<R>>>();
        QFuture<void> done = post(
            false,
            [box, f = std::move(f)](LibraryContext* context, std::exception_ptr openError) mutable {
                if (!context && !openError) return;
                auto g = [&f](LibraryContext& c) { return std::optional<R>(f(c)); };
                box->run(g, context, openError);
            });
        done.waitForFinished();
        if (!box->ran()) return std::nullopt;
        return box->take();
    }

    // Waits until every call started has run on the worker (tests, closing).
    // Opens nothing that is not open.
    void drain();

signals:
    // The library changed (this process or another); on the service's thread.
    void changed(quint64 generation);

private:
    // What work returns, as call() runs it: not at all once cancelled.
    template <class F>
    static auto controlled(std::shared_ptr<TaskControl> control, F work) {
        return [control = std::move(control),
                work = std::move(work)](LibraryContext& context) mutable -> WorkResult<F> {
            control->throwIfCancelled();
            if constexpr (std::is_invocable_v<F&, LibraryContext&, TaskControl&>) {
                return work(context, *control);
            } else {
                return work(context);
            }
        };
    }

    // Resumes on the caller's thread once the job ran (the job and what it
    // captured stay on the worker's side: only the shared box crosses).
    template <class R, bool orNothing = false, class B>
    static QCoro::Task<R> finish(QPointer<LibraryService> self, QFuture<void> done,
                                 std::shared_ptr<B> box) {
        co_await done;
        if (self) --self->pending_;
        if constexpr (std::is_void_v<R>) {
            box->take();
        } else {
            if (orNothing && !box->ran()) co_return R{};
            co_return box->take();
        }
    }

    template <class R>
    struct Box {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
        bool done = false;

        template <class F>
        void run(F& f, LibraryContext* context, std::exception_ptr openError) {
            done = true;
            if (openError) {
                error = openError;
                return;
            }
            try {
                if (!context) throw LibraryError(LibraryError::Kind::Unavailable, "no library");
                if constexpr (std::is_void_v<R>) {
                    f(*context);
                    value = true;
                } else {
                    value.emplace(f(*context));
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
        bool ran() const { return done; }
        R take() {
            if (error) std::rethrow_exception(error);
            if (!done) throw LibraryError(LibraryError::Kind::Unavailable, "the library is closed");
            if constexpr (!std::is_void_v<R>) return std::move(*value);
        }
    };

    // Queues the job on the worker; the context is null when the library
    // cannot be opened (create false and no file, or the open failed: the
    // job then reports that failure).
    QFuture<void> post(bool create, Job job);
    void heard(uint64_t generation);

    QString path_;
    QThread thread_;
    LibraryWorker* worker_ = nullptr;  // lives on thread_
    uint64_t generation_ = 0;
    int pending_ = 0;
};

}  // namespace quavin
