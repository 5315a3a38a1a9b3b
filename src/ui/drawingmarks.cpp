/*
 * Paints the marks laid over a drawing page, using a QPainter the caller owns: a caption on a
 * translucent white box, a two-tone scale bar whose length is rounded, and a north arrow. Each
 * function leaves the brush empty when it is done, but it changes the painter's pen and font.
 */
#include "drawingmarks.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include "sectionprojection.h"  // roundLength
#include "theme.h"

namespace quavin {
namespace {

constexpr double kScaleBarPixels = 150.0;

// From one metre up the text is a whole number, such as "20 m". Below one metre it has two
// significant digits, so 0.25 gives "0.25 m".
QString metresText(double metres) {
    if (metres >= 1.0) return QString::number(metres, 'f', 0) + QStringLiteral(" m");
    return QString::number(metres, 'g', 2) + QStringLiteral(" m");
}

}  // namespace

void paintCaption(QPainter& painter, double left, double top, const QString& text) {
    painter.setFont(theme::font(9));
    const QFontMetricsF metrics(painter.font(), painter.device());
    const QRectF box(left, top, metrics.horizontalAdvance(text) + 8.0, metrics.height() + 4.0);
    // A backing keeps the caption readable over the line and the surface.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.drawRoundedRect(box, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(theme::textSecondary());
    painter.drawText(box, Qt::AlignCenter, text);
}

void paintScaleBar(QPainter& painter, double left, double bottom, double pixelsPerMetre) {
    const double metres = roundLength(kScaleBarPixels / pixelsPerMetre);
    // The negated test also drops NaN, because NaN fails every comparison.
    if (!(metres > 0.0)) return;
    // The length is measured from the rounded metres, so the drawn bar matches its label. At 2
    // px/m the target is 75 m, and whatever roundLength returns is drawn back at 2 px per metre.
    const double length = metres * pixelsPerMetre;
    const double y = bottom - 22.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 220));
    // The backing reaches 70 px past the bar's end to hold the label. It runs from 22 px above the
    // baseline to 14 px below it.
    painter.drawRoundedRect(QRectF(left - 8.0, y - 22.0, length + 70.0, 36.0), 4, 4);
    // Two halves, dark and light, as a printed map's bar.
    painter.setPen(QPen(theme::textPrimary(), 1.0));
    painter.setBrush(theme::textPrimary());
    painter.drawRect(QRectF(left, y - 3.0, length / 2.0, 6.0));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(left + length / 2.0, y - 3.0, length / 2.0, 6.0));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(theme::font(8));
    painter.drawText(QPointF(left, y - 8.0), QStringLiteral("0"));
    // The length label starts 6 px to the right of the bar's end, roughly level with the bar.
    painter.drawText(QPointF(left + length + 6.0, y + 4.0), metresText(metres));
}

void paintNorthArrow(QPainter& painter, const QRectF& area) {
    const QPointF tip(area.right() - 32.0, area.top() + 26.0);
    painter.setPen(QPen(theme::textPrimary(), 1.0));
    painter.setBrush(theme::textPrimary());
    painter.drawPolygon(QPolygonF({tip, tip + QPointF(-9.0, 26.0), tip + QPointF(0.0, 19.0)}));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({tip, tip + QPointF(9.0, 26.0), tip + QPointF(0.0, 19.0)}));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(theme::font(9, QFont::Bold));
    painter.drawText(QRectF(tip.x() - 10.0, tip.y() - 20.0, 20.0, 16.0), Qt::AlignCenter,
                     QStringLiteral("N"));
}

}  // namespace quavin
