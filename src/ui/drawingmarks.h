// What every drawing page puts over its drawing: a caption on a light
// backing, a scale bar of a round length, and the north arrow.
#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace quavin {

// The caption with its top-left corner at (left, top).
void paintCaption(QPainter& painter, double left, double top, const QString& text);

// A two-tone bar of a round length near 150 pixels, starting at left, its
// baseline 22 pixels above bottom; nothing when the scale gives no length.
void paintScaleBar(QPainter& painter, double left, double bottom, double pixelsPerMetre);

// Grid north, in the top-right corner of area.
void paintNorthArrow(QPainter& painter, const QRectF& area);

}  // namespace quavin
