// MyHomePageState's survey operations: downloads decoded into the section
// list, saved downloads (DMP) opened and saved, the exports, and the
// corrections sent to the library. The exports use the same text and
// workbook writers as `quavin export`, so both write the same bytes.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "asciitext.h"
#include "backgroundtask.h"
#include "decodenotice.h"
#include "dmpfile.h"
#include "dmpformat.h"
#include "exchangeerror.h"
#include "filewriter.h"
#include "librarykeeper.h"
#include "myhomepagestate.h"
#include "outputfile.h"
#include "outputservice.h"
#include "savedialog.h"
#include "surveyformat.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString countText(std::size_t sections) {
    return sections == 1 ? QStringLiteral("1 section")
                         : QStringLiteral("%1 sections").arg(sections);
}

// What was left out of a file opened, named by the file: "cave.dmp: the
// download ends inside a section: ...".
QString noticeAbout(const QString& path, const std::string& notice) {
    return QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromStdString(notice);
}

// Why a file gave no download; a text that is not a download's says so.
QString refusalReason(const std::exception& error) {
    const auto* file = dynamic_cast<const DmpFileError*>(&error);
    if (file != nullptr && file->reason() == DmpFileError::Reason::Malformed) {
        return QString::fromStdString(notADownloadText(file->what()));
    }
    return QString::fromUtf8(error.what());
}

// Hands the download in the transfer buffer to the library, if there is one.
void keepTransfer(const StateEnvironment& environment, const MyHomePageState& state, bool whole) {
    if (!environment.keepDownload || state.transferBuffer.empty()) return;
    environment.keepDownload(downloadFromState(state, whole, environment.clock().year));
}

}  // namespace

// ---- Downloads ----

QCoro::Task<std::size_t> MyHomePageState::downloadAndList() {
    try {
        co_await executeCLIAsync(QStringLiteral("getdata"));
    } catch (const SerialError&) {
        // A cut download still holds every section that arrived whole.
        downloadCut_ = true;
    } catch (const IncompleteAnswerError&) {
        // So does one that ended in silence without its end marker.
        downloadCut_ = true;
    }
    const std::size_t before = sectionList.sections.size();
    analyzeTransferBuffer();
    co_return sectionList.sections.size() - before;
}

void MyHomePageState::onReadData() {
    launch([](MyHomePageState* self) -> QCoro::Task<> {
        std::size_t listed = 0;
        try {
            listed = co_await self->downloadAndList();
        } catch (const ExchangeCancelledError&) {
            // Nothing of a cancelled download is listed.
            self->showMessage(UserMessage::Kind::Info,
                              QStringLiteral("Download cancelled: nothing was kept."));
            co_return;
        }
        if (self->document.wholeDownload()) {
            self->showMessage(UserMessage::Kind::Success,
                              QStringLiteral("Read %1 from the Quavin").arg(countText(listed)));
        } else {
            self->showMessage(UserMessage::Kind::Error,
                              QStringLiteral("Read %1 from the Quavin, but the download stopped "
                                             "before its end (see the CLI tab).")
                                  .arg(countText(listed)));
        }
        keepTransfer(self->environment_, *self, self->document.wholeDownload().has_value());
    }(this));
}

void MyHomePageState::analyzeTransferBuffer() {
    const int currentYear = environment_.clock().year;
    const LocalDateTime now = environment_.clock();
    const int source = document_.addSource(
        {SectionSource::Kind::Download, QStringLiteral("download %1:%2:%3")
                                            .arg(now.hour, 2, 10, QLatin1Char('0'))
                                            .arg(now.minute, 2, 10, QLatin1Char('0'))
                                            .arg(now.second, 2, 10, QLatin1Char('0'))});
    const DecodeSummary summary =
        decodeTransferBuffer(transferBuffer, currentYear, [&](Section&& section, bool kept) {
            setState([&] {
                if (kept) document_.append(std::move(section), source);
            });
        });
    // A cut download ends inside a section by nature, and the log said why.
    const bool cut = std::exchange(downloadCut_, false);
    // Only a whole download can be saved later without a new exchange.
    if (!cut) setState([&] { document_.setWholeDownload(transferBuffer, summary.kept); });
    if (cut && summary.end == DecodeEnd::Truncated) return;
    const std::string stop = decodeStopLine(transferBuffer, currentYear, summary);
    if (!stop.empty()) appendLog(QString::fromStdString(stop));
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
    Answer download;
    const bool onShow = document.wholeDownload().has_value();
    // What is on show is saved as it arrived: no new exchange, so it can be
    // kept with the cable pulled or the battery flat.
    if (onShow) download.bytes = document.wholeDownload()->bytes;
    if (!onShow) try {
            download = co_await exchange(QStringLiteral("getdata"));
        } catch (const ExchangeCancelledError&) {
            showMessage(UserMessage::Kind::Info,
                        QStringLiteral("Nothing saved: the download was cancelled."));
            co_return;
        } catch (const ExchangeRefusedError&) {
            co_return;
        } catch (const PortOpenError&) {
            // The buffer holds another command's answer: no dialog, nothing written.
            showMessage(UserMessage::Kind::Error,
                        QStringLiteral("Nothing saved: the Quavin's port could not be opened."));
            co_return;
        } catch (const IncompleteAnswerError&) {
            downloadCut_ = true;
            analyzeTransferBuffer();  // listed as Read Data would, but not saved as if whole
            keepTransfer(environment_, *this, false);
            showMessage(
                UserMessage::Kind::Error,
                QStringLiteral(
                    "Nothing saved: the download stopped before its end (see the CLI tab)."));
            co_return;
        } catch (const SerialError&) {
            downloadCut_ = true;
            analyzeTransferBuffer();
            keepTransfer(environment_, *this, false);
            showMessage(
                UserMessage::Kind::Error,
                QStringLiteral(
                    "Nothing saved: the connection failed during the download (see the CLI tab)."));
            co_return;
        }
    // What is on screen is what is saved: the download just made is listed.
    // A download on show was kept in the library when it was read.
    const bool keptNow = !onShow && environment_.keepDownload && !transferBuffer.empty();
    if (!onShow) {
        analyzeTransferBuffer();
        keepTransfer(environment_, *this, true);
    }
    // Counted when it was listed (the download on show, or the one just
    // made), not decoded a second time.
    const std::size_t sections =
        document.wholeDownload() ? document.wholeDownload()->sections : std::size_t{0};
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{QStringLiteral("Save as DMP"),
                              QStringLiteral("Quavin download (*.dmp)"), QStringLiteral(".dmp"),
                              suggestedName(QStringLiteral(".dmp"))};
    // The state may be gone when a dialog or a write on a worker ends (the
    // window closed): the task then ends there, touching nothing of it.
    auto choosing = ownedBy(this, chooseOutputPath(dialog_, request));
    const auto path = co_await choosing;
    if (!path) co_return;
    // The download this save made, whatever ran while the dialog was open; the
    // write runs on a worker thread. Named, not temporaries in the co_await:
    // GCC 12 destroys those twice.
    std::function<void(const std::string&)> write =
        [bytes = download.bytes](const std::string& target) { writeDmpOutput(target, bytes); };
    const QString target = *path;
    auto writing = ownedBy(this, writeOutputOffThread(target, std::move(write)));
    const auto failure = co_await writing;
    if (failure) {
        const QString reason = *failure;
        logWriteError(*path, reason);
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not save %1: %2.").arg(*path, reason));
        co_return;
    }
    // The library may have said what it kept while the dialog was open: its
    // words stay, after the save's own.
    const bool libraryAnswered =
        keptNow && message && message->text.contains(QStringLiteral(" your library"));
    const QString kept = libraryAnswered ? QStringLiteral(" ") + message->text : QString();
    const UserMessage::Kind kind = libraryAnswered && message->kind == UserMessage::Kind::Error
                                       ? UserMessage::Kind::Error
                                       : UserMessage::Kind::Success;
    showMessage(kind, QStringLiteral("Saved %1 to %2").arg(countText(sections), *path) +
                          (libraryAnswered ? QStringLiteral(".") + kept : QString()));
}

// Today's date and the instrument's name: downloads of a day sort together
// and say which instrument they came from.
QString MyHomePageState::suggestedName(const QString& suffix) const {
    QString stem = QString::fromStdString(environment_.clock().formatDate());
    if (!deviceName.trimmed().isEmpty()) stem += QLatin1Char(' ') + deviceName.trimmed();
    return suggestedFileName(stem, suffix);
}

// ---- Exports ----

QCoro::Task<> MyHomePageState::onExportXLS() {
    co_await onExport(SurveyFormat::Xlsx);
}

QCoro::Task<> MyHomePageState::onExport(SurveyFormat format) {
    if (sectionList.sections.empty()) {
        showMessage(
            UserMessage::Kind::Info,
            QStringLiteral(
                "Nothing to export: no sections are listed. Read or open a download first."));
        co_return;
    }
    const SurveyFormatInfo& info = surveyFormatInfo(format);
    const SaveRequest request{latin1(info.title), latin1(info.filter), latin1(info.suffix),
                              suggestedName(latin1(info.suffix))};
    auto choosing = ownedBy(this, chooseOutputPath(dialog_, request));
    const auto path = co_await choosing;
    if (!path) co_return;
    // The worker writes from its own copy: the list may change (a download,
    // an opened file) while the file is written.
    auto copying = ownedBy(this, copyInSteps(sectionList));
    const std::shared_ptr<const SectionList> snapshot = co_await copying;
    std::function<void(const std::string&)> write =
        [snapshot, format, correct = environment_.correctForExport](const std::string& target) {
            if (correct) {
                writeSurveyOutput(correct(*snapshot), format, target);
            } else {
                writeSurveyOutput(*snapshot, format, target);
            }
        };
    const QString target = *path;
    auto writing = ownedBy(this, writeOutputOffThread(target, std::move(write)));
    const auto failure = co_await writing;
    if (failure) {
        logWriteError(*path, *failure);
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not export to %1: %2.").arg(*path, *failure));
        co_return;
    }
    showMessage(
        UserMessage::Kind::Success,
        QStringLiteral("Exported %1 to %2").arg(countText(snapshot->sections.size()), *path));
}

// ---- Saved downloads ----

QCoro::Task<> MyHomePageState::onOpenDMP() {
    const QString title = QStringLiteral("Open DMP");
    const QString filter = QStringLiteral("Quavin downloads (*.dmp *.DMP);;All files (*)");
    const QStringList paths = co_await dialog_.chooseOpenFiles(title, filter);
    if (!paths.isEmpty()) openDmpFiles(paths);
}

void MyHomePageState::openDmpFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    if (busy) {
        // A download in progress fills the same list.
        showMessage(
            UserMessage::Kind::Info,
            QStringLiteral(
                "Nothing opened: wait until the Quavin has answered, then open the files again."));
        return;
    }
    const int currentYear = environment_.clock().year;
    std::size_t opened = 0;
    int filesOpened = 0;
    QStringList refusals;
    QStringList notices;  // what was left out of the files opened
    for (const QString& path : paths) {
        std::vector<Section> sections;
        std::vector<uint8_t> bytes;
        try {
            SurveyDocument::SavedDownload saved =
                SurveyDocument::readSavedDownload(path, currentYear);
            sections = std::move(saved.sections);
            bytes = std::move(saved.bytes);
            if (!saved.notice.empty()) notices.append(noticeAbout(path, saved.notice));
        } catch (const std::exception& e) {
            const QString reason = refusalReason(e);
            appendLog(QStringLiteral("Error opening ") + path + QStringLiteral(": ") + reason);
            refusals.append(QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), reason));
            continue;
        }
        opened += sections.size();
        ++filesOpened;
        // A file with no whole section is no download: its notice names it,
        // and the library does not keep it as one.
        if (environment_.keepDownload && !sections.empty()) {
            DownloadToKeep download;
            download.bytes = std::move(bytes);
            download.decodeYear = currentYear;
            download.sourcePath = QFileInfo(path).absoluteFilePath().toStdString();
            environment_.keepDownload(std::move(download));
        }
        setState([&] {
            const int source =
                document_.addSource({SectionSource::Kind::File, QFileInfo(path).fileName()});
            document_.append(std::move(sections), source);
        });
    }
    const QString source = paths.size() == 1  ? paths.first()
                           : filesOpened == 1 ? QStringLiteral("1 file")
                                              : QStringLiteral("%1 files").arg(filesOpened);
    const QString leftOut =
        notices.isEmpty() ? QString() : QStringLiteral("; ") + notices.join(QStringLiteral("; "));
    if (refusals.isEmpty()) {
        showMessage(notices.isEmpty() ? UserMessage::Kind::Success : UserMessage::Kind::Warning,
                    QStringLiteral("Opened %1 from %2").arg(countText(opened), source) + leftOut);
    } else if (filesOpened == 0) {
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not open %1.").arg(refusals.join(QStringLiteral("; "))));
    } else {
        showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Opened %1 from %2").arg(countText(opened), source) + leftOut +
                QStringLiteral("; could not open %1.").arg(refusals.join(QStringLiteral("; "))));
    }
}

void MyHomePageState::clearList() {
    if (busy) return;
    setState([&] { document_.clear(); });
    showMessage(UserMessage::Kind::Info, QStringLiteral("The list is empty."));
}

void MyHomePageState::showSections(std::vector<Section> sections, SectionSource source) {
    setState([&] {
        document_.clear();
        const int from = document_.addSource(std::move(source));
        document_.append(std::move(sections), from);
    });
}

}  // namespace quavin

namespace quavin {

// ---- Corrections ----

std::optional<QString> MyHomePageState::correct(const Section& downloaded, Correction correction) {
    // What the page shows already refuses is said at once, in place.
    if (const std::optional<std::string> refused =
            corrections.quickRefusal(downloaded, correction)) {
        return QString::fromStdString(*refused);
    }
    actionStarted();
    launch(sendCorrection(downloaded, std::move(correction)));
    return std::nullopt;
}

// The library may be busy (an import holds it for seconds): the window says
// so while the change waits, and how it ended once the library took it.
void MyHomePageState::sayWhileWaiting() {
    QTimer::singleShot(150, this, [this] {
        if (corrections.waiting()) {
            showMessage(UserMessage::Kind::Info,
                        QStringLiteral("Waiting for the library: the change is made as soon as "
                                       "it is free."));
        }
    });
}

QCoro::Task<> MyHomePageState::sendCorrection(Section downloaded, Correction correction) {
    sayWhileWaiting();
    // Named, not a temporary in the co_await (GCC 12).
    auto task = ownedBy(this, corrections.correct(std::move(downloaded), std::move(correction)));
    const std::optional<std::string> refused = co_await task;
    if (refused) {
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Not changed: ") + QString::fromStdString(*refused));
    } else if (message && message->text.startsWith(QStringLiteral("Waiting for the library"))) {
        showMessage(UserMessage::Kind::Success, QStringLiteral("Changed."));
    } else {
        setState([] {});
    }
}

QCoro::Task<> MyHomePageState::stepCorrection(bool undo) {
    if (!(undo ? corrections.canUndo() : corrections.canRedo())) co_return;
    actionStarted();
    sayWhileWaiting();
    auto task = ownedBy(this, undo ? corrections.undo() : corrections.redo());
    const StepOutcome outcome = co_await task;
    if (outcome.done) {
        showMessage(UserMessage::Kind::Info,
                    (undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) +
                        QString::fromStdString(*outcome.done) + QLatin1Char('.'));
    } else {
        showMessage(UserMessage::Kind::Error,
                    (undo ? QStringLiteral("Not undone: ") : QStringLiteral("Not redone: ")) +
                        QString::fromStdString(outcome.reason) + QLatin1Char('.'));
    }
}

void MyHomePageState::undoCorrection() {
    launch(stepCorrection(true));
}

void MyHomePageState::redoCorrection() {
    launch(stepCorrection(false));
}

}  // namespace quavin
