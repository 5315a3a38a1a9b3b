// Where the 3-D view looks from: a point the view turns about (the target),
// the direction it looks (azimuth from north, clockwise; elevation above the
// horizon, 90 looking straight down), the distance, perspective or
// orthographic, and the vertical exaggeration. World axes: x east, y north,
// z up, metres. Pure values and functions: the matrices, the projection of a
// point to the widget's pixels, turning, zooming about a pixel and panning,
// so that what is drawn and what is picked agree.
#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QVector3D>

namespace quavin {

struct Cave3dCamera {
    QVector3D target;         // metres, unscaled
    double azimuth = 0.0;     // degrees clockwise from north that the view looks towards
    double elevation = 90.0;  // degrees: 90 from above, 0 level
    double distance = 100.0;  // metres from the target to the eye
    bool perspective = true;
    double exaggeration = 1.0;                    // vertical scale factor
    static constexpr double kFieldOfView = 40.0;  // degrees, vertical

    // World (metres) to eye coordinates, and eye to clip coordinates for a
    // widget of `size` pixels.
    QMatrix4x4 view() const;
    QMatrix4x4 projection(QSizeF size) const;
    // Where a world point is drawn, in widget pixels (y down).
    QPointF toPixel(const QVector3D& world, QSizeF size) const;
    // Pixels per metre across the view at the target's distance.
    double pixelsPerMetre(QSizeF size) const;
    // The screen directions of north and east (unit vectors scaled by how
    // much of them faces the viewer): a compass rose drawn with these stays true.
    QPointF screenNorth() const;
    QPointF screenEast() const;

    // Turns by the pixels dragged; elevation stays within [-90, 90].
    void turn(double dxPixels, double dyPixels);
    // Zooms by `factor` (> 1: closer) keeping the point under `pixel` in place.
    void zoomAbout(QPointF pixel, double factor, QSizeF size);
    // Moves the target so that the drawing follows the pointer.
    void pan(QPointF deltaPixels, QSizeF size);
    // Shows the whole box (its corners, metres) in a widget of `size`.
    void fit(const QVector3D& low, const QVector3D& high, QSizeF size);
};

}  // namespace quavin
