// One drawing of the section view: the plan (north up, east right) or the
// extended elevation (distance along the line right, deeper lower), with the
// line, stations, numbers, passage walls, a light grid, a scale bar in round
// metres and, in plan, a north arrow. Wheel, pinch and drag zoom and pan; fit()
// shows the whole section. Both drawings use one scale for both axes, so
// shapes and slopes are true.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <vector>

#include "sectionprojection.h"

class QPainter;

namespace quavin {

enum class SectionDrawingKind { Plan, Profile };

class SectionCanvas : public QWidget {
    Q_OBJECT

public:
    // The closest zoom, in screen pixels per metre of cave; the farthest is an
    // eighth of the fitted scale.
    static constexpr double kMaxPixelsPerMetre = 2000.0;

    SectionCanvas(SectionDrawingKind kind, QWidget* parent = nullptr);

    // The projection drawn; the caller keeps it alive while it is shown.
    // Fits the whole section.
    void setProjection(const SectionProjection* projection);
    // The projection shown changed in place (a correction): a fitted drawing
    // fits again, a zoomed one keeps its view so the caver sees the change.
    void projectionChanged();

    SectionDrawingKind kind() const { return kind_; }
    // Shows the whole section; it stays fitted across resizes until the user
    // zooms or pans.
    void fit();
    bool isFitted() const { return fitted_; }
    // Zooms by `factor` keeping the cave point under `anchor` (widget pixels) in place.
    void zoomAt(double factor, QPointF anchor);
    void zoomIn();
    void zoomOut();
    // Moves the drawing by a screen offset (what a drag does).
    void panBy(QPointF pixels);

    double pixelsPerMetre() const { return scale_; }
    // Where a point of the drawing's plane (east/north, or along/depth) is on screen.
    QPointF toScreen(double x, double y) const;
    // Draws what the widget shows, at the widget's logical size, into any
    // painter (the SVG and PNG exports); a non-empty `heading` (the section's
    // name and date) leads the caption, so a file on its own says what it shows.
    void render(QPainter& painter, const QString& heading = QString()) const;

    // The station numbers drawn in the last paint, with their boxes; numbers
    // that would overlap another are left out.
    const std::vector<QRectF>& labelBoxes() const { return labelBoxes_; }
    // In profile, the depths of the level lines of the last paint's grid and
    // the depths its axis labelled (the same list: no line without its depth).
    const std::vector<double>& gridDepths() const { return gridDepths_; }
    const std::vector<double>& labelledDepths() const { return labelledDepths_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The drawing's vertical coordinate grows downwards on screen.
    double screenV(double y) const { return kind_ == SectionDrawingKind::Plan ? -y : y; }
    double fitScale() const;
    void paintAll(QPainter& painter, const QRectF& area, const QString& heading) const;
    // The level lines between v0 and v1 `step` apart; none in the air above
    // the section in profile.
    std::vector<double> levelLines(double v0, double v1, double step) const;
    void paintGrid(QPainter& painter, const QRectF& area) const;
    void paintWalls(QPainter& painter) const;
    void paintLine(QPainter& painter, const QRectF& area) const;
    void paintLabels(QPainter& painter, const QRectF& area) const;
    void paintDepthAxis(QPainter& painter, const QRectF& area) const;
    void paintScaleBar(QPainter& painter, const QRectF& area) const;
    void paintNorthArrow(QPainter& painter, const QRectF& area) const;
    void paintCaption(QPainter& painter, const QRectF& area, const QString& heading) const;
    void setScale(double scale);

    SectionDrawingKind kind_;
    const SectionProjection* projection_ = nullptr;
    double scale_ = 10.0;  // pixels per metre
    QPointF centre_;       // the drawing's point (x, screen v) at the widget's centre
    bool fitted_ = true;
    QPointF dragFrom_;
    bool dragging_ = false;
    mutable std::vector<QRectF> labelBoxes_;
    mutable std::vector<double> gridDepths_;
    mutable std::vector<double> labelledDepths_;
};

}  // namespace quavin
