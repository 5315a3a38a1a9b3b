/*
 * Keeps the window's remembered values in one QSettings INI file, and refuses the whole file when
 * it does not look readable. The constructor opens the file and check() decides once whether it is
 * usable. If it is not, problem_ is set: every getter then returns its default (empty, nullopt, or
 * true for keepDownloads) and every remember call does nothing, so a bad file is neither read nor
 * overwritten. Each remember call syncs at once, so a value is on disk right after it is set.
 * fileKind gives the key under which folder() and rememberFolder() keep a save request's folder.
 */
#include "windowmemory.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWidget>
#include <QtDebug>
#include <algorithm>

namespace quavin {
namespace {

// Folder keys are not listed here; folderKey builds them as "folders/<kind>".
const QString kGeometry = QStringLiteral("window/geometry");
const QString kExportFormat = QStringLiteral("export/lastFormat");
const QString kKeepDownloads = QStringLiteral("library/keepDownloads");

QString folderKey(const QString& kind) {
    return QStringLiteral("folders/") + kind;
}

// QSettings reads almost any bytes as INI without a complaint, so a file
// that is not lines of text in the INI form is refused here first.
bool looksLikeIni(const QString& path) {
    QFile file(path);
    // A missing file is accepted, since QSettings creates it on the first write; an existing file
    // that cannot be opened is refused.
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 refuse the whole file.
    if (utf8.hasError()) return false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // The line is trimmed first, which removes the '\r' of a CRLF ending. Any other control
        // character except tab then refuses the file.
        for (const QChar c : line) {
            if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) return false;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        // A section header is one bracketed group with a single '['. Every other non-comment line
        // needs an '=': "[window]" and "geometry=…" pass, but "[a][b]" and a bare word refuse the
        // file.
        const bool section = line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) &&
                             line.count(QLatin1Char('[')) == 1;
        if (!section && !line.contains(QLatin1Char('='))) return false;
    }
    return true;
}

QString userFile() {
    // The file lives at the writable generic config folder plus "/Quavin/quavin-link.ini".
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quavin/quavin-link.ini");
}

}  // namespace

WindowMemory::WindowMemory() : WindowMemory(userFile()) {}

WindowMemory::WindowMemory(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {
    check();
}

// Defined here, where QSettings is a complete type, because unique_ptr needs the full type to
// delete it.
WindowMemory::~WindowMemory() = default;

// A file QSettings cannot parse is left alone and unread: what it holds might
// be the user's to repair, and nothing from it is trusted.
void WindowMemory::check() {
    // QSettings's own status catches read errors, and looksLikeIni catches files QSettings would
    // silently accept. problem_ is set only here, so the verdict holds for the object's whole
    // life.
    if (settings_->status() == QSettings::NoError && looksLikeIni(settings_->fileName())) return;
    problem_ = QStringLiteral("the window's settings in %1 cannot be read; starting without them")
                   .arg(settings_->fileName());
    qWarning().noquote() << "quavin-link:" << problem_;
}

void WindowMemory::placeWindow(QWidget& window) const {
    // Falls back from the window's screen to the primary screen, and with no screen at all to a
    // 1280 by 800 area at the origin.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (problem_.isEmpty()) {
        const QByteArray saved = settings_->value(kGeometry).toByteArray();
        // restoreGeometry refuses bytes that are no geometry; one that no longer
        // fits (a smaller screen since) gives way to the first-run size.
        if (!saved.isEmpty() && window.restoreGeometry(saved) &&
            window.width() <= available.width() && window.height() <= available.height() &&
            available.intersects(window.geometry())) {
            return;
        }
    }
    // For an available area of 1366 by 728, the window gets 1229 by 655 (nine tenths, truncated)
    // and is moved so its centre meets the area's centre.
    const QSize size = fittedWindowSize(QSize(1280, 800), available);
    window.resize(size);
    window.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

void WindowMemory::rememberWindow(const QWidget& window) {
    if (!problem_.isEmpty()) return;
    settings_->setValue(kGeometry, window.saveGeometry());
    settings_->sync();
}

QString WindowMemory::folder(const QString& kind) const {
    if (!problem_.isEmpty() || kind.isEmpty()) return {};
    const QString folder = settings_->value(folderKey(kind)).toString();
    // A remembered folder that no longer exists as a directory reads as empty, so the caller falls
    // back to its own default.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void WindowMemory::rememberFolder(const QString& kind, const QString& folder) {
    // Empty kinds and folders are not stored, so folder("") can never find an entry.
    if (!problem_.isEmpty() || kind.isEmpty() || folder.isEmpty()) return;
    settings_->setValue(folderKey(kind), folder);
    settings_->sync();
}

std::optional<SurveyFormat> WindowMemory::lastExportFormat() const {
    if (!problem_.isEmpty()) return std::nullopt;
    const QString option = settings_->value(kExportFormat).toString();
    // The format is stored as its option string. An absent key reads as an empty string and is
    // handed to surveyFormatOfOption like any other text.
    return surveyFormatOfOption(option.toStdString());
}

void WindowMemory::rememberExportFormat(SurveyFormat format) {
    if (!problem_.isEmpty()) return;
    const std::string_view option = surveyFormatInfo(format).option;
    // A string_view need not end in a NUL, so its size is passed explicitly; the text is read as
    // Latin-1.
    settings_->setValue(kExportFormat,
                        QString::fromLatin1(option.data(), static_cast<qsizetype>(option.size())));
    settings_->sync();
}

bool WindowMemory::keepDownloads() const {
    if (!problem_.isEmpty()) return true;
    // With no stored value, downloads are kept.
    return settings_->value(kKeepDownloads, true).toBool();
}

void WindowMemory::rememberKeepDownloads(bool keep) {
    if (!problem_.isEmpty()) return;
    settings_->setValue(kKeepDownloads, keep);
    settings_->sync();
}

QSize fittedWindowSize(QSize preferred, QRect available) {
    // An empty area, as from a screen without size, leaves the preferred size unchanged. Otherwise
    // integer division truncates: 1366 * 9 / 10 gives 1229.
    if (available.isEmpty()) return preferred;
    return QSize(std::min(preferred.width(), available.width() * 9 / 10),
                 std::min(preferred.height(), available.height() * 9 / 10));
}

QString fileKind(const SaveRequest& request) {
    // The suffix is compared case-insensitively, so ".SVG" and ".png" both give "drawing" and
    // ".TH" gives "th". A suffix without a leading dot, the empty one included, gives "file".
    const QString suffix = request.suffix.toLower();
    if (suffix == QStringLiteral(".svg") || suffix == QStringLiteral(".png"))
        return QStringLiteral("drawing");
    if (suffix.startsWith(QLatin1Char('.'))) return suffix.mid(1);
    return QStringLiteral("file");
}

}  // namespace quavin
