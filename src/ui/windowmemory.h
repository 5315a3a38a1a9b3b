// What the window remembers between runs, in an INI file of QSettings: its
// size and place, the last folder of each kind of file, the last export
// format and whether downloads are kept in the library. A settings file that cannot be read is
// ignored with one log line: the window then starts as on a first run, and never fails for it.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "savedialog.h"
#include "surveyformat.h"

class QSettings;
class QWidget;

namespace quavin {

class WindowMemory {
public:
    // The user's file: <config folder>/Quavin/quavin-link.ini.
    WindowMemory();
    // The file at `path` (tests point it at a temporary folder).
    explicit WindowMemory(const QString& path);
    ~WindowMemory();

    // The window's last size and place when they still fit the screen's
    // available area; otherwise a size that fits it, centred on it.
    void placeWindow(QWidget& window) const;
    void rememberWindow(const QWidget& window);

    // The folder last used for a kind of file; empty when none or gone.
    QString folder(const QString& kind) const;
    void rememberFolder(const QString& kind, const QString& folder);

    std::optional<SurveyFormat> lastExportFormat() const;
    void rememberExportFormat(SurveyFormat format);

    // Whether downloads go into the survey library (on unless turned off).
    bool keepDownloads() const;
    void rememberKeepDownloads(bool keep);

    // Why the file was ignored; empty when it was read (or did not exist).
    const QString& problem() const { return problem_; }

private:
    void check();

    std::unique_ptr<QSettings> settings_;
    QString problem_;
};

// The first size of a window that prefers `preferred` on a screen whose free
// area (without panels and docks) is `available`: at most nine tenths of it
// each way, so the title bar and the bottom edge stay on screen.
QSize fittedWindowSize(QSize preferred, QRect available);

// The kind of file a save request is for, one remembered folder each: "dmp",
// "drawing" (SVG and PNG), an export's suffix without its dot, or "file".
QString fileKind(const SaveRequest& request);

}  // namespace quavin
