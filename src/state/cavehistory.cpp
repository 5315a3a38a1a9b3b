/*
 * Keeps the window's picture of what Undo and Redo would do and runs one undo or redo at a time.
 * The next undo and redo steps are read on the library's worker at construction and after every
 * change signal from the service. read() merges overlapping requests through reading_ and
 * readAgain_: a call that arrives during a read only raises the flag, and the running loop reads
 * once more. step() runs the library's undo or redo on its worker, reports the outcome through the
 * home page state's message at the given place, then rereads so the next steps match the library.
 */
#include "cavehistory.h"

#include <exception>
#include <utility>

#include "libraryservice.h"
#include "myhomepagestate.h"

namespace quavin {
namespace {

struct NextSteps {
    std::optional<CaveEditStep> undo;
    std::optional<CaveEditStep> redo;
};

// Two steps count as the same when both are absent, or both name the same cave with the same
// words; read() emits changed() only when either step differs by this test, so rereading an
// unchanged history stays silent.
bool sameStep(const std::optional<CaveEditStep>& a, const std::optional<CaveEditStep>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->caveId == b->caveId && a->what == b->what);
}

}  // namespace

CaveHistory::CaveHistory(LibraryService& service, MyHomePageState& state, QObject* parent)
    : QObject(parent), service_(service), state_(state) {
    // Reads again after each change of the service, whichever window or tool made it, and once now
    // so the first picture does not wait for a change.
    connect(&service_, &LibraryService::changed, this, [this] { MyHomePageState::launch(read()); });
    MyHomePageState::launch(read());
}

// Read on the library's worker; a reading asked for meanwhile reads once more.
QCoro::Task<> CaveHistory::read() {
    // A read already running takes over this request: the flag makes its loop go round once more,
    // so a burst of changes costs at most one extra read.
    if (reading_) {
        readAgain_ = true;
        co_return;
    }
    reading_ = true;
    do {
        readAgain_ = false;
        std::optional<NextSteps> next;
        try {
            // Named, not a temporary in the co_await: GCC 12 destroys those twice.
            auto task = service_.readTask(this, [](LibraryContext& context) {
                return NextSteps{context.caves.nextUndo(), context.caves.nextRedo()};
            });
            next = co_await task;
        } catch (const std::exception&) {
            // A library that cannot be read has nothing to undo.
            next.reset();
        }
        // A failed read leaves both steps empty, so Undo and Redo show nothing rather than keeping
        // steps the library may no longer hold.
        const NextSteps steps = next.value_or(NextSteps{});
        if (!sameStep(steps.undo, nextUndo_) || !sameStep(steps.redo, nextRedo_)) {
            nextUndo_ = steps.undo;
            nextRedo_ = steps.redo;
            emit changed();
        }
    } while (readAgain_);
    reading_ = false;
}

QCoro::Task<> CaveHistory::step(bool undo, UserMessage::Place place) {
    if (stepping_) co_return;  // one at a time: a second Ctrl+Z waits for the first
    stepping_ = true;
    state_.actionStarted();
    std::optional<CaveEditStep> done;
    QString refused;
    try {
        auto task = service_.task(this, [undo](LibraryContext& context) {
            return undo ? context.caves.undo() : context.caves.redo();
        });
        done = co_await task;
    } catch (const std::exception& error) {
        refused = QString::fromUtf8(error.what());
    }
    stepping_ = false;
    // A refusal takes priority; a step that came back empty because there was nothing to do shows
    // no message.
    if (!refused.isEmpty()) {
        state_.showMessage(
            UserMessage::Kind::Error,
            (undo ? QStringLiteral("Not undone: ") : QStringLiteral("Not redone: ")) + refused,
            place);
    } else if (done) {
        state_.showMessage(UserMessage::Kind::Info,
                           (undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) +
                               QString::fromStdString(done->what) + QLatin1Char('.'),
                           place);
    }
    // Rereads so nextUndo() and nextRedo() follow the step just taken; if a read is already
    // running, this only makes that read loop once more.
    co_await read();
}

}  // namespace quavin
