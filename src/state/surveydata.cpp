// The survey data of the window: downloads decoded into the section list,
// saved downloads (DMP) opened and saved, and the exports. The exports use the
// same text and workbook writers as `quavin export`, so both write the same bytes.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "asciitext.h"
#include "dmpfile.h"
#include "dmpformat.h"
#include "exchangeerror.h"
#include "filewriter.h"
#include "librarykeeper.h"
#include "myhomepagestate.h"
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

QString withSuffix(const QString& chosen, const QString& suffix) {
    return QString::fromStdString(withExtension(chosen.toStdString(), suffix.toStdString()));
}

// The path to write: the name chosen with the format's suffix. When the suffix
// made a new name that exists, the dialog asked about another file, so the
// user is asked here; no answer, a cancel or a "no" give nothing.
QCoro::Task<std::optional<QString>> chooseTarget(SaveDialog& dialog, SaveRequest request) {
    const auto chosen = co_await dialog.chooseSaveFile(request);
    if (!chosen || chosen->isEmpty()) co_return std::nullopt;
    const QString path = withSuffix(*chosen, request.suffix);
    if (path != *chosen && QFileInfo::exists(path) && !co_await dialog.confirmReplace(path)) {
        co_return std::nullopt;
    }
    co_return path;
}

// Why a file cannot be written at path, found before a writer starts (the
// workbook library prints its own lines on standard error when it fails):
// nothing when the path looks writable. Missing folders will be created, so
// the nearest existing folder must accept new entries.
std::optional<QString> unwritableReason(const QString& path) {
    const QFileInfo target(path);
    if (target.isDir()) return QStringLiteral("it is a folder");
    if (target.exists()) {
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return QString::fromUtf8(std::strerror(errno));
        return std::nullopt;
    }
    QString folder = target.absolutePath();
    while (!QFileInfo::exists(folder) &&
           folder != QDir(folder).absoluteFilePath(QStringLiteral(".."))) {
        folder = QFileInfo(folder).absolutePath();
    }
    const QFileInfo existing(folder);
    if (!existing.isDir()) return existing.filePath() + QStringLiteral(" is not a folder");
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        return QString::fromUtf8(std::strerror(errno));
    }
    return std::nullopt;
}

// The bytes of a saved download. Throws DmpFileError with the reason the
// window shows: a folder is "it is a folder".
std::vector<uint8_t> readSavedDownload(const QString& path) {
    try {
        return readDmpFile(QFile::encodeName(path).toStdString());
    } catch (const DmpFileError& error) {
        if (error.reason() != DmpFileError::Reason::Folder) throw;
        throw DmpFileError(error.reason(), "it is a folder");
    }
}

// Hands the download in the transfer buffer to the library, if there is one.
void keepTransfer(const StateEnvironment& environment, const MyHomePageState& state, bool whole) {
    if (!environment.keepDownload || state.transferBuffer.empty()) return;
    environment.keepDownload(downloadFromState(state, whole, environment.clock().year));
}

}  // namespace

// ---- Downloads ----

void MyHomePageState::onReadData() {
    launch([](MyHomePageState* self) -> QCoro::Task<> {
        try {
            co_await self->executeCLIAsync(QStringLiteral("getdata"));
        } catch (const SerialError&) {
            // A cut download still holds every section that arrived whole.
            self->downloadCut_ = true;
        } catch (const IncompleteAnswerError&) {
            // So does one that ended in silence without its end marker.
            self->downloadCut_ = true;
        }
        const bool whole = !self->downloadCut_;
        self->analyzeTransferBuffer();
        keepTransfer(self->environment_, *self, whole);
    }(this));
}

void MyHomePageState::analyzeTransferBuffer() {
    const int currentYear = environment_.clock().year;
    const DecodeSummary summary =
        decodeTransferBuffer(transferBuffer, currentYear, [this](Section&& section, bool kept) {
            setState([&] {
                if (kept) sectionList.sections.push_back(std::move(section));
            });
        });
    // A cut download ends inside a section by nature, and the log said why.
    const bool cut = std::exchange(downloadCut_, false);
    if (cut && summary.end == DecodeEnd::Truncated) return;
    const std::string stop = decodeStopLine(transferBuffer, currentYear, summary);
    if (!stop.empty()) appendLog(QString::fromStdString(stop));
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
    const ActiveOperation active(*this);
    try {
        co_await executeCLIAsync(QStringLiteral("getdata"));
    } catch (const PortOpenError&) {
        // The buffer holds another command's answer: no dialog, nothing written.
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Nothing saved: the Quavin's port could not be opened."));
        co_return;
    } catch (const IncompleteAnswerError&) {
        downloadCut_ = true;
        analyzeTransferBuffer();  // listed as Read Data would, but not saved as if whole
        keepTransfer(environment_, *this, false);
        showMessage(UserMessage::Kind::Error,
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
    // What is on screen is what is saved: the download just made.
    analyzeTransferBuffer();
    keepTransfer(environment_, *this, true);
    const std::size_t sections = sectionList.sections.size();
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{QStringLiteral("Save as DMP"),
                              QStringLiteral("Quavin download (*.dmp)"), QStringLiteral(".dmp")};
    const auto path = co_await chooseTarget(dialog_, request);
    if (!path) co_return;
    try {
        writeFileAtomically(path->toStdString(), dmpText(transferBuffer));
    } catch (const FileWriteError& e) {
        const QString reason = QString::fromUtf8(e.what());
        logWriteError(*path, reason);
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not save %1: %2.").arg(*path, reason));
        co_return;
    }
    showMessage(UserMessage::Kind::Success,
                QStringLiteral("Saved %1 to %2").arg(countText(sections), *path));
}

// ---- Exports ----

QCoro::Task<> MyHomePageState::onExportXLS() {
    co_await onExport(SurveyFormat::Xlsx);
}

QCoro::Task<> MyHomePageState::onExport(SurveyFormat format) {
    const ActiveOperation active(*this);
    if (sectionList.sections.empty()) {
        showMessage(
            UserMessage::Kind::Info,
            QStringLiteral(
                "Nothing to export: no sections are listed. Read or open a download first."));
        co_return;
    }
    const SurveyFormatInfo& info = surveyFormatInfo(format);
    const SaveRequest request{latin1(info.title), latin1(info.filter), latin1(info.suffix)};
    const auto path = co_await chooseTarget(dialog_, request);
    if (!path) co_return;
    const std::size_t sections = sectionList.sections.size();
    QString failure;
    if (const auto reason = unwritableReason(*path)) {
        failure = *reason;
    } else {
        try {
            writeSurveyExport(sectionList, format, path->toStdString());
        } catch (const std::exception& e) {  // FileWriteError, or no memory for the text
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        logWriteError(*path, failure);
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not export to %1: %2.").arg(*path, failure));
        co_return;
    }
    showMessage(UserMessage::Kind::Success,
                QStringLiteral("Exported %1 to %2").arg(countText(sections), *path));
}

// ---- Saved downloads ----

QCoro::Task<> MyHomePageState::onOpenDMP() {
    const ActiveOperation active(*this);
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
    for (const QString& path : paths) {
        std::vector<Section> sections;
        std::vector<uint8_t> bytes;
        try {
            bytes = readSavedDownload(path);
            sections = decodeSections(bytes, currentYear);
        } catch (const std::exception& e) {
            const QString reason = QString::fromUtf8(e.what());
            appendLog(QStringLiteral("Error opening ") + path + QStringLiteral(": ") + reason);
            refusals.append(QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), reason));
            continue;
        }
        opened += sections.size();
        ++filesOpened;
        if (environment_.keepDownload) {
            DownloadToKeep download;
            download.bytes = std::move(bytes);
            download.decodeYear = currentYear;
            download.sourcePath = QFileInfo(path).absoluteFilePath().toStdString();
            environment_.keepDownload(std::move(download));
        }
        setState([&] {
            sectionList.sections.insert(sectionList.sections.end(),
                                        std::make_move_iterator(sections.begin()),
                                        std::make_move_iterator(sections.end()));
        });
    }
    const QString source = paths.size() == 1  ? paths.first()
                           : filesOpened == 1 ? QStringLiteral("1 file")
                                              : QStringLiteral("%1 files").arg(filesOpened);
    if (refusals.isEmpty()) {
        showMessage(UserMessage::Kind::Success,
                    QStringLiteral("Opened %1 from %2").arg(countText(opened), source));
    } else if (filesOpened == 0) {
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Could not open %1.").arg(refusals.join(QStringLiteral("; "))));
    } else {
        showMessage(UserMessage::Kind::Error,
                    QStringLiteral("Opened %1 from %2; could not open %3.")
                        .arg(countText(opened), source, refusals.join(QStringLiteral("; "))));
    }
}

}  // namespace quavin
