// The window's icons, drawn as small SVG documents of our own on a 24x24 grid
// and rendered into QIcons in any colour.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace quavin {

enum class IconKind {
    Refresh,
    Save,
    SaveToDisk,  // a tray with a downward arrow
    LockClosed,
    LockOpen,
    Delete,
    Timer,
    Wifi,
    Palette,
    Vibration,
    PushButton,
    Hardware,
    FolderOpen,  // an open folder: a saved download
    Share,       // a page with an arrow out: the survey-software exports
    Workbook,    // a sheet of cells: the workbook export
};

// The SVG text of an icon, stroked and filled in `colour`.
QString iconSvg(IconKind kind, const QColor& colour);
// The icon rendered at 24, 48 and 96 px (crisp on high-dpi screens).
QIcon makeIcon(IconKind kind, const QColor& colour);

}  // namespace quavin
