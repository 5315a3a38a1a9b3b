// One drawing of the whole cave: the plan (north up, east right) or the
// extended profile (along the profile right, up up), each section in its own
// colour, station names where they fit, joins ringed, fixed points as
// triangles, the passage's walls where they were measured (filled, as on the
// section page), each station's depth beside its name when asked, a legend
// of the section colours, the highlighted loops in red with their misclosure (the chosen
// loop as measured, or cavern's traverses), the legs suspected of a blunder
// dashed in orange with their word, a grid, a
// scale bar and, in plan, a north arrow. Zoom, pan and fit are the zoomable
// canvas's (zoomablecanvas.h), as on the section page; fit() shows the whole cave. A click on a
// station chooses it; dragging a station onto a station of another section asks for a join
// (joinDropped).
#pragma once

#include <QImage>
#include <QPointF>
#include <QStaticText>
#include <QTimer>
#include <optional>
#include <vector>

#include "cavedrawing.h"
#include "zoomablecanvas.h"

class QPainter;

namespace quavin {

class CaveCanvas : public ZoomableCanvas {
    Q_OBJECT

public:
    explicit CaveCanvas(CaveDrawingKind kind, QWidget* parent = nullptr);

    // What is drawn; the caller keeps all three alive while they are shown.
    // Fits the whole cave.
    void setCave(const cave::Cave* cave, const cave::CaveResult* result, const CaveLayout* layout);
    // The loops drawn in red (indices into the result's loops).
    void setHighlightedLoops(std::vector<std::size_t> loops);
    // The loop as measured drawn in red (an index into the result's
    // measuredLoops); the suspected legs are marked whatever is chosen.
    void setChosenLoop(std::optional<std::size_t> loop);
    std::optional<std::size_t> chosenLoop() const { return chosenLoop_; }
    // Writes each station's depth beside its name ("P01.4 12.3 m").
    void setShowDepths(bool show);
    bool showsDepths() const { return showDepths_; }
    void setSelectedStation(std::optional<std::size_t> station);
    std::optional<std::size_t> selectedStation() const { return selected_; }
    // Chooses the station and moves the drawing so that it is at the middle
    // of the widget, at the scale shown (a found station).
    void centreOn(std::size_t station);

    CaveDrawingKind kind() const { return kind_; }
    // Where a point of the drawing's plane (east/north, or along/up) is on screen.
    QPointF toScreen(QPointF metres) const;
    QPointF stationOnScreen(std::size_t station) const;
    // The station under a screen point, if one is within a few pixels.
    std::optional<std::size_t> stationAt(QPointF pixel) const;

    // Draws what the widget shows into any painter (exports, benchmarks),
    // every part anew.
    void render(QPainter& painter) const;
    // The station names drawn in the last paint (names that would overlap
    // another are left out).
    const std::vector<std::size_t>& labelledStations() const { return labelled_; }
    const std::vector<QRectF>& labelBoxes() const { return labelBoxes_; }
    // What the station's label says: its name, and its depth when shown.
    QString stationLabel(std::size_t station) const;
    // Where the last paint drew each legend entry's colour (as caveLegend).
    const std::vector<QRectF>& legendSwatches() const { return legendSwatches_; }

signals:
    void stationClicked(std::size_t station);
    // A station was dragged onto another one: the caver may want them joined.
    void joinDropped(std::size_t from, std::size_t onto);

protected:
    void paintEvent(QPaintEvent* event) override;
    std::optional<QRectF> drawingBounds() const override;
    QMarginsF fitMargins() const override;
    // A zoom draws the cave coarse at once and sharp after a pause.
    void viewChanged(bool zooming) override;
    // A press on a station starts a join; anywhere else, a pan.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintAll(QPainter& painter, const QRectF& area) const;
    void paintGrid(QPainter& painter, const QRectF& area) const;
    void paintWalls(QPainter& painter, const QRectF& visible) const;
    void paintLegs(QPainter& painter, const std::vector<QPointF>& at, const QRectF& visible) const;
    void paintLegend(QPainter& painter, const QRectF& area) const;
    struct LoopLabel {
        QRectF box;
        QString text;
        bool suspect = false;  // a suspected leg's word, in its own colour
    };
    void paintLoops(QPainter& painter, const std::vector<QPointF>& at) const;
    void paintChosenLoop(QPainter& painter, const std::vector<QPointF>& at) const;
    void paintSuspects(QPainter& painter, const std::vector<QPointF>& at) const;
    std::vector<LoopLabel> loopLabels(const std::vector<QPointF>& at,
                                      const QFontMetricsF& metrics) const;
    void paintLoopLabels(QPainter& painter, const std::vector<LoopLabel>& labels) const;
    void paintStations(QPainter& painter, const std::vector<QPointF>& at,
                       const QRectF& visible) const;
    // `reserved` boxes (the loops' misclosures) are kept free of names.
    void paintLabels(QPainter& painter, const std::vector<QPointF>& at, const QRectF& area,
                     const std::vector<LoopLabel>& reserved) const;
    void paintCave(QPainter& painter, const QRectF& area) const;
    void paintOverlay(QPainter& painter, const QRectF& area) const;
    void drawLayer(QPainter& painter);
    void renderLayer();
    void invalidateLayer();
    void paintScaleBar(QPainter& painter, const QRectF& area) const;
    void paintNorthArrow(QPainter& painter, const QRectF& area) const;
    void paintCaption(QPainter& painter, const QRectF& area) const;
    std::vector<QPointF> screenPoints() const;
    const std::vector<double>& labelWidths(const QFontMetricsF& metrics) const;

    CaveDrawingKind kind_;
    const cave::Cave* cave_ = nullptr;
    const cave::CaveResult* result_ = nullptr;
    const CaveLayout* layout_ = nullptr;
    std::vector<std::size_t> loops_;
    std::optional<std::size_t> chosenLoop_;
    std::optional<std::size_t> selected_;
    bool showDepths_ = false;
    // A press starts a pan, or a join when it lands on a station.
    QPointF pressAt_;
    bool pressed_ = false;
    bool moved_ = false;
    std::optional<std::size_t> pressedStation_;
    QPointF dragTo_;
    // The cave drawn at layerScale_ about layerCentre_, kLayerMargin pixels
    // wider than the window on every side; refine_ runs while zooming.
    QImage layer_;
    double layerScale_ = 0.0;
    QPointF layerCentre_;
    bool layerValid_ = false;
    QTimer refine_;
    mutable std::vector<double> labelWidths_;
    mutable std::vector<QStaticText> labelTexts_;
    mutable std::vector<QStaticText> depthTexts_;
    mutable std::vector<double> nameWidths_;
    mutable std::vector<QRectF> legendSwatches_;
    mutable std::vector<std::size_t> labelled_;
    mutable std::vector<QRectF> labelBoxes_;
};

}  // namespace quavin
