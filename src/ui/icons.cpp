/*
 * Turns an IconKind into an SVG document and then into a QIcon. iconBody holds each icon's shapes
 * as SVG elements drawn on a 24 by 24 grid. iconSvg swaps the colour placeholder for a real colour
 * and wraps the shapes in an svg element whose viewBox matches that grid. makeIcon renders that
 * document with QSvgRenderer at three pixmap sizes. Nothing is cached, so each call parses and
 * renders anew.
 */
#include "icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quavin {

namespace {

// Each body uses `currentColor` for strokes and fills; iconSvg substitutes it.
QString iconBody(IconKind kind) {
    // Each case returns directly. A value outside the enumerators falls through to the empty
    // string, which gives an svg element with no shapes and so fully transparent pixmaps.
    switch (kind) {
        case IconKind::FolderOpen:
            return QStringLiteral(
                R"(<path d="M3 6a1 1 0 0 1 1-1h5l2 2h8a1 1 0 0 1 1 1v2" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>
<path d="M3 19l3-9h16l-3 9z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>
<path d="M3 6v13" stroke="currentColor" stroke-width="2"/>)");
        case IconKind::Share:
            return QStringLiteral(
                R"(<path d="M13 4H5v16h14v-7" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round" stroke-linecap="round"/>
<path d="M11 13l9-9M14 4h6v6" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)");
        case IconKind::Workbook:
            return QStringLiteral(
                R"(<rect x="3.5" y="4" width="17" height="16" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/>
<rect x="3.5" y="4" width="17" height="4.5" fill="currentColor"/>
<path d="M3.5 13.5h17M9.5 8.5v11.5M15 8.5v11.5" stroke="currentColor" stroke-width="1.6"/>)");
        case IconKind::Refresh:
            return QStringLiteral(
                R"(<path d="M19 12a7 7 0 1 1-2.05-4.95" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>
<path d="M20 3.5v5.5h-5.5z" fill="currentColor"/>)");
        case IconKind::Save:
            return QStringLiteral(
                R"(<path d="M4 4h13l3 3v13H4z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>
<rect x="7" y="4" width="9" height="5" fill="currentColor"/>
<circle cx="12" cy="15" r="2.6" fill="currentColor"/>)");
        case IconKind::SaveToDisk:
            return QStringLiteral(
                R"(<path d="M3 14v6h18v-6" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round" stroke-linecap="round"/>
<path d="M12 3v11" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>
<path d="M7 10l5 5 5-5" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)");
        // The keyhole circle is filled with a literal white, not currentColor, so it stays white
        // whatever colour is asked for.
        case IconKind::LockClosed:
            return QStringLiteral(
                R"(<rect x="5" y="10" width="14" height="11" rx="2" fill="currentColor"/>
<path d="M8 10V7a4 4 0 0 1 8 0v3" fill="none" stroke="currentColor" stroke-width="2"/>
<circle cx="12" cy="15.5" r="1.6" fill="white"/>)");
        case IconKind::LockOpen:
            return QStringLiteral(
                R"(<rect x="5" y="10" width="14" height="11" rx="2" fill="none" stroke="currentColor" stroke-width="2"/>
<path d="M8 10V7a4 4 0 0 1 7.7-1.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>
<circle cx="12" cy="15.5" r="1.6" fill="currentColor"/>)");
        case IconKind::Delete:
            return QStringLiteral(
                R"(<path d="M6 7h12l-1 14H7z" fill="currentColor"/>
<path d="M4 5h16M9 5V3h6v2" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)");
        case IconKind::Timer:
            return QStringLiteral(
                R"(<circle cx="12" cy="13.5" r="7.5" fill="none" stroke="currentColor" stroke-width="2"/>
<path d="M12 13.5V9M9.5 2.5h5M18.5 6.5l1.5-1.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)");
        case IconKind::Wifi:
            return QStringLiteral(
                R"(<path d="M2.5 9a14 14 0 0 1 19 0M5.5 12.5a9.5 9.5 0 0 1 13 0M8.5 16a5 5 0 0 1 7 0" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>
<circle cx="12" cy="19.5" r="1.8" fill="currentColor"/>)");
        case IconKind::Palette:
            return QStringLiteral(
                R"(<path d="M12 3a9 9 0 0 0 0 18c1.4 0 2-1 1.4-2.2-.6-1.2.2-2.3 1.6-2.3H17a4 4 0 0 0 4-4c0-5-4-9.5-9-9.5z" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>
<circle cx="7.5" cy="11" r="1.4" fill="currentColor"/><circle cx="10" cy="7" r="1.4" fill="currentColor"/>
<circle cx="14.5" cy="7" r="1.4" fill="currentColor"/><circle cx="17" cy="11" r="1.4" fill="currentColor"/>)");
        case IconKind::Vibration:
            return QStringLiteral(
                R"(<rect x="8" y="4" width="8" height="16" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/>
<path d="M5 8v8M2 10v4M19 8v8M22 10v4" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)");
        case IconKind::PushButton:
            return QStringLiteral(
                R"(<rect x="3" y="14" width="18" height="6" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/>
<rect x="8" y="10" width="8" height="4" fill="currentColor"/>
<path d="M12 2v5M9.5 5l2.5 2.5 2.5-2.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)");
        case IconKind::Hardware:
            return QStringLiteral(
                R"(<rect x="6" y="6" width="12" height="12" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/>
<rect x="9.5" y="9.5" width="5" height="5" fill="currentColor"/>
<path d="M9 2v3M15 2v3M9 19v3M15 19v3M2 9h3M2 15h3M19 9h3M19 15h3" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)");
    }
    return {};
}

}  // namespace

QString iconSvg(IconKind kind, const QColor& colour) {
    QString body = iconBody(kind);
    // Every occurrence of the placeholder is replaced. QColor::HexRgb yields #RRGGBB, so the
    // colour's alpha does not reach the SVG.
    body.replace(QStringLiteral("currentColor"), colour.name(QColor::HexRgb));
    // The viewBox of 0 0 24 24 maps the body coordinates onto the grid they were drawn on. The
    // width and height give the renderer a default size of 24 px.
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" "
               "height=\"24\">%1</svg>")
        .arg(body);
}

QIcon makeIcon(IconKind kind, const QColor& colour) {
    // The document is parsed once, and the same renderer draws every size.
    QSvgRenderer renderer(iconSvg(kind, colour).toUtf8());
    QIcon icon;
    // QIcon chooses among the added pixmaps by the size asked for, so a larger request, as on a
    // high-dpi screen, can use the 48 or 96 px one instead of scaling up the 24 px one.
    for (const int side : {24, 48, 96}) {
        QPixmap pixmap(side, side);
        // A new QPixmap's contents are undefined, so it is cleared to transparent first; otherwise
        // the area outside the shapes would not be see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // With no target rectangle, render scales the 24-unit viewBox to the whole pixmap, for
        // example by 4 for the 96 px one.
        renderer.render(&painter);
        // Painting is finished before addPixmap, rather than when painter goes out of scope after
        // it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace quavin
