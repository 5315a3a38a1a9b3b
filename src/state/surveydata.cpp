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
    }(this));
}

void MyHomePageState::analyzeTransferBuffer() {
    const int currentYear = environment_.clock().year;
    const LocalDateTime now = environment_.clock();
    const int source = document.addSource(
        {SectionSource::Kind::Download, QStringLiteral("download %1:%2:%3")
                                            .arg(now.hour, 2, 10, QLatin1Char('0'))
                                            .arg(now.minute, 2, 10, QLatin1Char('0'))
                                            .arg(now.second, 2, 10, QLatin1Char('0'))});
    const DecodeSummary summary =
        decodeTransferBuffer(transferBuffer, currentYear, [&](Section&& section, bool kept) {
            setState([&] {
                if (kept) document.append(std::move(section), source);
            });
        });
    // A cut download ends inside a section by nature, and the log said why.
    const bool cut = std::exchange(downloadCut_, false);
    // Only a whole download can be saved later without a new exchange.
    if (!cut) setState([&] { document.setWholeDownload(transferBuffer); });
    if (cut && summary.end == DecodeEnd::Truncated) return;
    const std::string stop = decodeStopLine(transferBuffer, currentYear, summary);
    if (!stop.empty()) appendLog(QString::fromStdString(stop));
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
    Answer download;
    const bool onShow = document.wholeDownload().has_value();
    // What is on show is saved as it arrived: no new exchange, so it can be
    // kept with the cable pulled or the battery flat.
    if (onShow) download.bytes = *document.wholeDownload();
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
            showMessage(
                UserMessage::Kind::Error,
                QStringLiteral(
                    "Nothing saved: the download stopped before its end (see the CLI tab)."));
            co_return;
        } catch (const SerialError&) {
            downloadCut_ = true;
            analyzeTransferBuffer();
            showMessage(
                UserMessage::Kind::Error,
                QStringLiteral(
                    "Nothing saved: the connection failed during the download (see the CLI tab)."));
            co_return;
        }
    // What is on screen is what is saved: the download just made is listed.
    if (!onShow) analyzeTransferBuffer();
    const std::size_t sections = decodeSections(download.bytes, environment_.clock().year).size();
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{QStringLiteral("Save as DMP"),
                              QStringLiteral("Quavin download (*.dmp)"), QStringLiteral(".dmp")};
    const auto path = co_await chooseTarget(dialog_, request);
    if (!path) co_return;
    try {
        // The download this save made, whatever ran while the dialog was open.
        writeFileAtomically(path->toStdString(), dmpText(download.bytes));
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
        try {
            sections = SurveyDocument::readSavedDownload(path, currentYear);
        } catch (const std::exception& e) {
            const QString reason = QString::fromUtf8(e.what());
            appendLog(QStringLiteral("Error opening ") + path + QStringLiteral(": ") + reason);
            refusals.append(QStringLiteral("%1 (%2)").arg(QFileInfo(path).fileName(), reason));
            continue;
        }
        opened += sections.size();
        ++filesOpened;
        setState([&] {
            const int source =
                document.addSource({SectionSource::Kind::File, QFileInfo(path).fileName()});
            document.append(std::move(sections), source);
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

void MyHomePageState::clearList() {
    if (busy) return;
    setState([&] { document.clear(); });
    showMessage(UserMessage::Kind::Info, QStringLiteral("The list is empty."));
}

}  // namespace quavin
