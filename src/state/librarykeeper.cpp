/*
 * Turns the download held in the page state into a self-contained DownloadToKeep, imports it into
 * the library, and brings the outcome back to the page. Both keepDownload overloads turn an import
 * or open failure into a KeepOutcome with kept false and a "Not kept in your library: " text
 * instead of throwing: one waits on the service, the other is used inside the keeper's coroutine
 * on the service's worker, which then emits kept(). keepFunction gives the state a callable that
 * drops downloads once the keeper is gone, and reportOutcomes merges each outcome into the state's
 * current message.
 */
#include "librarykeeper.h"

#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <exception>
#include <utility>

#include "myhomepagestate.h"

namespace quavin {

DownloadToKeep downloadFromState(const MyHomePageState& state, bool whole, int decodeYear) {
    DownloadToKeep download;
    // Copied, so the download stays valid after the next answer replaces the state's
    // transferBuffer.
    download.bytes = state.transferBuffer;
    download.whole = whole;
    download.decodeYear = decodeYear;
    // With no port object or an empty device name, the serial or name stays an empty optional.
    if (state.quavinPort) download.instrumentSerial = state.quavinPort->usbSerial();
    if (!state.deviceName.isEmpty()) download.instrumentName = state.deviceName.toStdString();
    return download;
}

KeepOutcome keepDownload(Library& library, const DownloadToKeep& download) {
    KeepOutcome outcome;
    try {
        DownloadInput input;
        input.bytes = download.bytes;
        input.whole = download.whole;
        input.decodeYear = download.decodeYear;
        input.made = download.made;
        input.sourcePath = download.sourcePath;
        input.instrumentSerial = download.instrumentSerial;
        input.instrumentName = download.instrumentName;
        outcome.result = library.importDownload(input);
        // Set only once importDownload has returned; if it throws, kept stays false and result
        // keeps its default.
        outcome.kept = true;
        outcome.text = QString::fromStdString(keptText(outcome.result));
        // For whole false the message ends with "(an incomplete download, marked so)".
        if (!download.whole) outcome.text += QStringLiteral(" (an incomplete download, marked so)");
    } catch (const std::exception& error) {  // LibraryError, or no memory
        outcome.text =
            QStringLiteral("Not kept in your library: ") + QString::fromUtf8(error.what());
    }
    return outcome;
}

KeepOutcome keepDownload(LibraryService& service, const DownloadToKeep& download) {
    try {
        // wait blocks this thread until the worker has run the job. Import errors are already
        // caught inside, so what reaches the catch is the open failure that take() rethrows.
        return service.wait([&download](LibraryContext& context) {
            return keepDownload(context.library, download);
        });
    } catch (const std::exception& error) {  // the library could not be opened
        KeepOutcome outcome;
        outcome.text =
            QStringLiteral("Not kept in your library: ") + QString::fromUtf8(error.what());
        return outcome;
    }
}

LibraryKeeper::LibraryKeeper(QString path, QObject* parent)
    : QObject(parent), service_(std::move(path)) {
    // Lets kept() carry a KeepOutcome over queued connections.
    qRegisterMetaType<quavin::KeepOutcome>("quavin::KeepOutcome");
}

LibraryKeeper::~LibraryKeeper() = default;

void LibraryKeeper::keep(DownloadToKeep download) {
    // While disabled the download is dropped and no kept() follows.
    if (!enabled_) return;
    // The task is started and not awaited: keep() returns once it first suspends.
    keepTask(std::move(download));
}

QCoro::Task<> LibraryKeeper::keepTask(DownloadToKeep download) {
    KeepOutcome outcome;
    try {
        // Named, not temporaries in the co_await: GCC 12 destroys those twice.
        auto job = [download = std::move(download)](LibraryContext& context) {
            return keepDownload(context.library, download);
        };
        // The download is moved into the job, so it lives with the job on the worker side; this
        // keeper is the task's owner.
        auto task = service_.task(this, std::move(job));
        outcome = co_await task;
    } catch (const std::exception& error) {  // the library could not be opened
        outcome.text =
            QStringLiteral("Not kept in your library: ") + QString::fromUtf8(error.what());
    }
    // Reached for a successful import and for a caught failure alike.
    emit kept(outcome);
}

void LibraryKeeper::waitForDone() {
    service_.drain();
}

std::function<void(DownloadToKeep)> keepFunction(LibraryKeeper& keeper) {
    // QPointer: a call after the keeper is destroyed does nothing.
    return [keeper = QPointer<LibraryKeeper>(&keeper)](DownloadToKeep download) {
        if (keeper) keeper->keep(std::move(download));
    };
}

void reportOutcomes(LibraryKeeper& keeper, MyHomePageState& state) {
    QObject::connect(&keeper, &LibraryKeeper::kept, &state, [&state](const KeepOutcome& outcome) {
        QString text = outcome.text;
        // A full stop is ensured so that two joined sentences read correctly.
        if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
        // What the operation said (and a warning about what it left out)
        // stays in front of what the library did with it.
        const bool operationSaid =
            state.message && (state.message->kind == UserMessage::Kind::Success ||
                              state.message->kind == UserMessage::Kind::Warning);
        const bool warned = operationSaid && state.message->kind == UserMessage::Kind::Warning;
        if (operationSaid) {
            // The operation's own words, without what an earlier keep added.
            static const QRegularExpression earlier(
                QStringLiteral("(^|\\. )(Kept in|Already in|Not kept in) your library.*$"));
            QString operation = state.message->text;
            // Example: "Downloaded 3 sections. Kept in your library: x." loses everything from ".
            // Kept in" on, leaving "Downloaded 3 sections", which then goes in front of the new
            // outcome.
            operation.remove(earlier);
            if (operation.endsWith(QLatin1Char('.'))) operation.chop(1);
            if (!operation.isEmpty()) text = operation + QStringLiteral(". ") + text;
        }
        // Only failures are logged; a kept download shows in the message bar only.
        if (!outcome.kept) state.appendLog(outcome.text);
        // A failure shows as Error. A kept download after an operation's warning stays a Warning,
        // so the warning is not downgraded to Success.
        state.showMessage(!outcome.kept ? UserMessage::Kind::Error
                          : warned      ? UserMessage::Kind::Warning
                                        : UserMessage::Kind::Success,
                          text);
    });
}

}  // namespace quavin
