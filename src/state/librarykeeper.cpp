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
    download.bytes = state.transferBuffer;
    download.whole = whole;
    download.decodeYear = decodeYear;
    if (state.quavinPort) download.instrumentSerial = state.quavinPort->usbSerial();
    if (!state.deviceName.isEmpty()) download.instrumentName = state.deviceName.toStdString();
    return download;
}

KeepOutcome keepDownload(const QString& path, const DownloadToKeep& download) {
    KeepOutcome outcome;
    try {
        Library library(path.toStdString());
        DownloadInput input;
        input.bytes = download.bytes;
        input.whole = download.whole;
        input.decodeYear = download.decodeYear;
        input.made = download.made;
        input.sourcePath = download.sourcePath;
        input.instrumentSerial = download.instrumentSerial;
        input.instrumentName = download.instrumentName;
        outcome.result = library.importDownload(input);
        outcome.kept = true;
        outcome.text = QString::fromStdString(keptText(outcome.result));
        if (!download.whole) outcome.text += QStringLiteral(" (an incomplete download, marked so)");
    } catch (const std::exception& error) {  // LibraryError, or no memory
        outcome.text =
            QStringLiteral("Not kept in your library: ") + QString::fromUtf8(error.what());
    }
    return outcome;
}

LibraryKeeper::LibraryKeeper(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    worker_.setMaxThreadCount(1);
    qRegisterMetaType<quavin::KeepOutcome>("quavin::KeepOutcome");
}

LibraryKeeper::~LibraryKeeper() {
    worker_.waitForDone();
}

void LibraryKeeper::keep(DownloadToKeep download) {
    if (!enabled_) return;
    QPointer<LibraryKeeper> self(this);
    worker_.start([self, path = path_, download = std::move(download)] {
        KeepOutcome outcome = keepDownload(path, download);
        // self is only read here; the keeper waits for its worker before it goes.
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome] {
                if (self) emit self->kept(outcome);
            },
            Qt::QueuedConnection);
    });
}

void LibraryKeeper::waitForDone() {
    worker_.waitForDone();
}

std::function<void(DownloadToKeep)> keepFunction(LibraryKeeper& keeper) {
    return [keeper = QPointer<LibraryKeeper>(&keeper)](DownloadToKeep download) {
        if (keeper) keeper->keep(std::move(download));
    };
}

void reportOutcomes(LibraryKeeper& keeper, MyHomePageState& state) {
    QObject::connect(&keeper, &LibraryKeeper::kept, &state, [&state](const KeepOutcome& outcome) {
        QString text = outcome.text;
        if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
        if (state.message && state.message->kind == UserMessage::Kind::Success) {
            // The operation's own words, without what an earlier keep added.
            static const QRegularExpression earlier(
                QStringLiteral("(^|\\. )(Kept in|Already in|Not kept in) your library.*$"));
            QString operation = state.message->text;
            operation.remove(earlier);
            if (operation.endsWith(QLatin1Char('.'))) operation.chop(1);
            if (!operation.isEmpty()) text = operation + QStringLiteral(". ") + text;
        }
        if (!outcome.kept) state.appendLog(outcome.text);
        state.showMessage(outcome.kept ? UserMessage::Kind::Success : UserMessage::Kind::Error,
                          text);
    });
}

}  // namespace quavin
