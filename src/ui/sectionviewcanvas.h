// One drawing of the section view: the plan (north up, east right) or the
// extended elevation (distance along the line right, deeper lower), with the
// line, stations, numbers, passage walls, a light grid, a scale bar in round
// metres and, in plan, a north arrow. Zoom, pan and fit are the zoomable
// canvas's (zoomablecanvas.h); fit() shows the whole section.
#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

#include "sectionprojection.h"
#include "zoomablecanvas.h"

class QPainter;

namespace quavin {

enum class SectionDrawingKind { Plan, Profile };

class SectionCanvas : public ZoomableCanvas {
    Q_OBJECT

public:
    SectionCanvas(SectionDrawingKind kind, QWidget* parent = nullptr);

    // The projection drawn; the caller keeps it alive while it is shown.
    // Fits the whole section.
    void setProjection(const SectionProjection* projection);
    // The projection shown changed in place (a correction): a fitted drawing
    // fits again, a zoomed one keeps its view so the caver sees the change.
    void projectionChanged();

    SectionDrawingKind kind() const { return kind_; }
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
    std::optional<QRectF> drawingBounds() const override;
    QMarginsF fitMargins() const override;

private:
    // The drawing's vertical coordinate grows downwards on screen.
    double screenV(double y) const { return kind_ == SectionDrawingKind::Plan ? -y : y; }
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

    SectionDrawingKind kind_;
    const SectionProjection* projection_ = nullptr;
    mutable std::vector<QRectF> labelBoxes_;
    mutable std::vector<double> gridDepths_;
    mutable std::vector<double> labelledDepths_;
};

}  // namespace quavin
