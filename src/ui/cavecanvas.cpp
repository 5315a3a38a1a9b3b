#include "cavecanvas.h"

#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <algorithm>
#include <cmath>

#include "drawingmarks.h"
#include "loopanalysis.h"
#include "theme.h"

namespace quavin {
namespace {

constexpr double kMarginTop = 48.0;
constexpr double kMarginBottom = 56.0;
constexpr double kMarginSide = 40.0;
constexpr double kGridPixels = 200.0;
// How near a click must be to a station to choose it, in pixels.
constexpr double kPickRadius = 8.0;
// A press that moves less than this is a click, not a drag.
constexpr double kDragPixels = 4.0;
// Beyond this many visible stations they are not ringed one by one.
constexpr std::size_t kDotLimit = 1500;
// Room drawn round the window in the cave layer, so a pan only moves it.
constexpr int kLayerMargin = 256;
// The pause in zooming after which the layer is drawn sharp again.
constexpr int kRefineMs = 120;
// Beyond this many visible legs the line is drawn with the cheap pen.
constexpr std::size_t kDenseLegs = 1500;

QColor gridColour() {
    return QColor(0xE3, 0xE8, 0xEE);
}
QColor loopColour() {
    return QColor(0xE5, 0x39, 0x35);
}
// The legs suspected of a blunder: orange, dashed, apart from the loop's red.
QColor suspectColour() {
    return QColor(0xEF, 0x6C, 0x00);
}
QColor joinColour() {
    return QColor(0x21, 0x21, 0x21);
}
QColor fixedColour() {
    return QColor(0x2E, 0x7D, 0x32);
}

QColor depthColour() {
    return QColor(0x15, 0x65, 0xC0);
}
// Room between a station's name and its depth, in pixels.
constexpr double kDepthGap = 4.0;
// The legend's colour swatch and the room round it, in pixels.
constexpr double kSwatchWidth = 16.0;
constexpr double kSwatchHeight = 8.0;
constexpr double kLegendPadding = 6.0;

QFont loopFont() {
    return theme::font(8, QFont::Bold);
}

}  // namespace

CaveCanvas::CaveCanvas(CaveDrawingKind kind, QWidget* parent)
    : ZoomableCanvas(parent), kind_(kind) {
    setObjectName(kind == CaveDrawingKind::Plan ? QStringLiteral("cavePlan")
                                                : QStringLiteral("caveProfile"));
    refine_.setSingleShot(true);
    refine_.setInterval(kRefineMs);
    connect(&refine_, &QTimer::timeout, this, [this] { update(); });
}

void CaveCanvas::setCave(const cave::Cave* cave, const cave::CaveResult* result,
                         const CaveLayout* layout) {
    cave_ = cave;
    result_ = result;
    layout_ = layout;
    labelWidths_.clear();
    labelTexts_.clear();
    depthTexts_.clear();
    selected_.reset();
    pressedStation_.reset();
    layerValid_ = false;
    fit();
}

void CaveCanvas::setHighlightedLoops(std::vector<std::size_t> loops) {
    loops_ = std::move(loops);
    invalidateLayer();
}

void CaveCanvas::setChosenLoop(std::optional<std::size_t> loop) {
    chosenLoop_ = loop;
    invalidateLayer();
}

void CaveCanvas::setShowDepths(bool show) {
    if (show == showDepths_) return;
    showDepths_ = show;
    labelWidths_.clear();
    invalidateLayer();
}

QString CaveCanvas::stationLabel(std::size_t station) const {
    if (!result_ || station >= result_->stations.size()) return {};
    QString label = QString::fromStdString(result_->stations[station].name);
    if (showDepths_ && layout_ && station < layout_->depths.size())
        label += QLatin1Char(' ') + depthText(layout_->depths[station]);
    return label;
}

void CaveCanvas::setSelectedStation(std::optional<std::size_t> station) {
    selected_ = station;
    update();
}

void CaveCanvas::centreOn(std::size_t station) {
    if (!layout_ || station >= layout_->points(kind_).size()) return;
    selected_ = station;
    panBy(QRectF(rect()).center() - stationOnScreen(station));
    update();
}

std::optional<QRectF> CaveCanvas::drawingBounds() const {
    if (!layout_ || layout_->box(kind_).empty) return std::nullopt;
    const MetreBox& box = layout_->box(kind_);
    // Up is up on screen: the drawing's v is -y.
    return QRectF(QPointF(box.minX, -box.maxY), QPointF(box.maxX, -box.minY));
}

QMarginsF CaveCanvas::fitMargins() const {
    return QMarginsF(kMarginSide, kMarginTop, kMarginSide, kMarginBottom);
}

void CaveCanvas::viewChanged(bool zooming) {
    if (zooming) refine_.start();
    update();
}

QPointF CaveCanvas::toScreen(QPointF m) const {
    return screenOf(m.x(), -m.y());
}

QPointF CaveCanvas::stationOnScreen(std::size_t station) const {
    if (!layout_ || station >= layout_->plan.size()) return {};
    return toScreen(layout_->points(kind_)[station]);
}

std::vector<QPointF> CaveCanvas::screenPoints() const {
    std::vector<QPointF> at;
    if (!layout_) return at;
    const std::vector<QPointF>& points = layout_->points(kind_);
    at.reserve(points.size());
    for (const QPointF& p : points) at.push_back(toScreen(p));
    return at;
}

std::optional<std::size_t> CaveCanvas::stationAt(QPointF pixel) const {
    return nearestStation(screenPoints(), pixel, kPickRadius);
}

void CaveCanvas::render(QPainter& painter) const {
    paintAll(painter, QRectF(rect()));
}

// A frame is the background and grid, the cave layer, then what follows
// the pointer. The layer is drawn once per scale with a margin round the
// window, so a pan only moves it; while the wheel zooms it is stretched, and
// drawn sharp again once the zooming pauses.
void CaveCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area(rect());
    painter.fillRect(area, theme::surface());
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintGrid(painter, area);
    drawLayer(painter);
    paintOverlay(painter, area);
}

void CaveCanvas::paintAll(QPainter& painter, const QRectF& area) const {
    painter.fillRect(area, theme::surface());
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintGrid(painter, area);
    paintCave(painter, area);
    paintOverlay(painter, area);
}

void CaveCanvas::paintCave(QPainter& painter, const QRectF& area) const {
    labelled_.clear();
    labelBoxes_.clear();
    if (!layout_ || !result_ || layout_->plan.empty()) return;
    const std::vector<QPointF> at = screenPoints();
    const QRectF visible = area.adjusted(-8, -8, 8, 8);
    // The loops' misclosures are placed before any name, so no name hides one.
    const std::vector<LoopLabel> loopTexts =
        loopLabels(at, QFontMetricsF(loopFont(), painter.device()));
    paintWalls(painter, visible);
    paintLoops(painter, at);
    paintChosenLoop(painter, at);
    paintLegs(painter, at, visible);
    paintSuspects(painter, at);
    paintStations(painter, at, visible);
    paintLabels(painter, at, area, loopTexts);
    paintLoopLabels(painter, loopTexts);
}

void CaveCanvas::paintOverlay(QPainter& painter, const QRectF& area) const {
    if (layout_ && selected_ && *selected_ < layout_->plan.size()) {
        painter.setPen(QPen(theme::primary(), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(stationOnScreen(*selected_), 8.0, 8.0);
    }
    if (layout_ && pressedStation_ && moved_ && *pressedStation_ < layout_->plan.size()) {
        painter.setPen(QPen(theme::primaryDark(), 2.0, Qt::DashLine));
        painter.drawLine(stationOnScreen(*pressedStation_), dragTo_);
        painter.setBrush(theme::primary());
        painter.drawEllipse(dragTo_, 4.0, 4.0);
        painter.setBrush(Qt::NoBrush);
    }
    if (kind_ == CaveDrawingKind::Plan) paintNorthArrow(painter, area);
    paintLegend(painter, area);
    paintScaleBar(painter, area);
    paintCaption(painter, area);
}

void CaveCanvas::invalidateLayer() {
    layerValid_ = false;
    update();
}

void CaveCanvas::drawLayer(QPainter& painter) {
    if (!layout_ || !result_ || layout_->plan.empty()) {
        labelled_.clear();
        labelBoxes_.clear();
        return;
    }
    const QSize wanted = size() + QSize(2 * kLayerMargin, 2 * kLayerMargin);
    const bool sameSize = layerValid_ && layer_.deviceIndependentSize().toSize() == wanted;
    const QPointF offset =
        QPointF(-kLayerMargin, -kLayerMargin) + (layerCentre_ - viewCentre()) * pixelsPerMetre();
    const bool covers = offset.x() <= 0.0 && offset.y() <= 0.0 &&
                        offset.x() >= -2.0 * kLayerMargin && offset.y() >= -2.0 * kLayerMargin;
    if (sameSize && layerScale_ == pixelsPerMetre() && covers) {
        painter.drawImage(offset, layer_);
        return;
    }
    if (sameSize && layerScale_ != pixelsPerMetre() && refine_.isActive()) {
        // Zooming: the layer stretched about the same cave point, sharp later.
        const double ratio = pixelsPerMetre() / layerScale_;
        const QPointF origin(width() / 2.0 + ((-width() / 2.0 - kLayerMargin) / layerScale_ +
                                              layerCentre_.x() - viewCentre().x()) *
                                                 pixelsPerMetre(),
                             height() / 2.0 + ((-height() / 2.0 - kLayerMargin) / layerScale_ +
                                               layerCentre_.y() - viewCentre().y()) *
                                                  pixelsPerMetre());
        painter.drawImage(QRectF(origin, QSizeF(wanted) * ratio), layer_);
        return;
    }
    renderLayer();
    painter.drawImage(QPointF(-kLayerMargin, -kLayerMargin), layer_);
}

void CaveCanvas::renderLayer() {
    const QSize wanted = size() + QSize(2 * kLayerMargin, 2 * kLayerMargin);
    const qreal ratio = devicePixelRatioF();
    layer_ = QImage(wanted * ratio, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(Qt::transparent);
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(kLayerMargin, kLayerMargin);
    paintCave(painter,
              QRectF(rect()).adjusted(-kLayerMargin, -kLayerMargin, kLayerMargin, kLayerMargin));
    layerScale_ = pixelsPerMetre();
    layerCentre_ = viewCentre();
    layerValid_ = true;
}

void CaveCanvas::paintGrid(QPainter& painter, const QRectF& area) const {
    const double step = roundLength(kGridPixels / pixelsPerMetre());
    if (!(step > 0.0)) return;
    painter.setPen(QPen(gridColour(), 1.0));
    const QRectF plane = visiblePlane(area);
    paintGridLines(painter, area, step, multiples(plane.top(), plane.bottom(), step));
}

// Under everything: between two neighbouring stations of a run the passage
// is filled and walled, and each station shows its own cross line; a
// station that measured nothing leaves a gap (see cavewalls.h).
void CaveCanvas::paintWalls(QPainter& painter, const QRectF& visible) const {
    const std::vector<cave::WallRun>& runs = layout_->walls(kind_);
    if (runs.empty()) return;
    const auto screen = [this](const cave::WallPoint& p) { return toScreen(QPointF(p.x, p.y)); };
    QPainterPath passage;
    passage.setFillRule(Qt::WindingFill);
    std::vector<QLineF> outline;
    std::vector<QLineF> across;
    for (const cave::WallRun& run : runs) {
        const std::size_t n = std::min(run.sideA.size(), run.sideB.size());
        for (std::size_t k = 0; k < n; ++k) {
            const QPointF a = screen(run.sideA[k]);
            const QPointF b = screen(run.sideB[k]);
            if (QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).intersects(visible))
                across.emplace_back(a, b);
            if (k + 1 >= n) continue;
            const QPointF nextA = screen(run.sideA[k + 1]);
            const QPointF nextB = screen(run.sideB[k + 1]);
            const QRectF bounds =
                QRectF(a, nextA).normalized().united(QRectF(b, nextB).normalized());
            if (!bounds.adjusted(-1, -1, 1, 1).intersects(visible)) continue;
            passage.moveTo(a);
            passage.lineTo(nextA);
            passage.lineTo(nextB);
            passage.lineTo(b);
            passage.lineTo(a);
            outline.emplace_back(a, nextA);
            outline.emplace_back(b, nextB);
        }
    }
    // As with the legs: a dense cave on screen is a texture, drawn with plain
    // pixels and one-pixel cosmetic pens; vector output always gets the real ones.
    const bool dense = across.size() > kDenseLegs && painter.paintEngine() &&
                       painter.paintEngine()->type() == QPaintEngine::Raster;
    if (dense) painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::passageFill());
    painter.drawPath(passage);
    painter.setBrush(Qt::NoBrush);
    QPen across1(theme::passageWall(), 1.0);
    across1.setCosmetic(dense);
    painter.setPen(across1);
    painter.drawLines(across.data(), static_cast<int>(across.size()));
    QPen wall(theme::passageWall(), dense ? 1.0 : 1.6, Qt::SolidLine, Qt::FlatCap);
    wall.setCosmetic(dense);
    painter.setPen(wall);
    painter.drawLines(outline.data(), static_cast<int>(outline.size()));
    painter.setRenderHint(QPainter::Antialiasing, true);
}

// One batch of lines per section colour: 500 sections are 500 calls, not
// 10,000; legs off screen or shorter than a pixel are left out.
void CaveCanvas::paintLegs(QPainter& painter, const std::vector<QPointF>& at,
                           const QRectF& visible) const {
    std::vector<std::vector<QLineF>> bySection(layout_->sections.size());
    for (std::size_t i = 0; i < result_->legs.size(); ++i) {
        const cave::ResultLeg& leg = result_->legs[i];
        if (leg.from >= at.size() || leg.to >= at.size()) continue;
        // In the profile each leg has its own ends (a station where a loop
        // was broken stands at two places).
        const bool profile = kind_ == CaveDrawingKind::Profile && i < layout_->profileLegs.size();
        const QPointF a = profile ? toScreen(layout_->profileLegs[i].p1()) : at[leg.from];
        const QPointF b = profile ? toScreen(layout_->profileLegs[i].p2()) : at[leg.to];
        if (!QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).intersects(visible)) continue;
        bySection[layout_->legSection[i]].emplace_back(a, b);
    }
    std::size_t shown = 0;
    for (const auto& lines : bySection) shown += lines.size();
    // A wide antialiased pen is stroked as an outline and filled; a dense
    // cave on screen is a texture of lines, drawn with the raster engine's
    // one-pixel cosmetic pen at a fraction of the cost. Vector output always
    // gets the real pen.
    const bool dense = shown > kDenseLegs && painter.paintEngine() &&
                       painter.paintEngine()->type() == QPaintEngine::Raster;
    // Dense, the line is a texture at this zoom: plain pixels, no blending.
    if (dense) painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t s = 0; s < bySection.size(); ++s) {
        if (bySection[s].empty()) continue;
        const int count = static_cast<int>(bySection[s].size());
        const bool loose = s < layout_->looseSection.size() && layout_->looseSection[s];
        const QColor colour = loose ? QColor(150, 150, 150) : sectionColour(s);
        if (!dense) {
            painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLines(bySection[s].data(), count);
            continue;
        }
        QPen pen(colour, 1.0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawLines(bySection[s].data(), count);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
}

// Under the line, wide and translucent, so the sections' colours still show;
// then, over the names, each loop's misclosure at its middle station.
void CaveCanvas::paintLoops(QPainter& painter, const std::vector<QPointF>& at) const {
    QColor wide = loopColour();
    wide.setAlpha(90);
    painter.setPen(QPen(wide, 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const std::size_t l : loops_) {
        if (l >= result_->loops.size()) continue;
        QPolygonF line;
        for (const std::size_t s : result_->loops[l].stations) {
            if (s < at.size()) line << at[s];
        }
        if (line.size() >= 2) painter.drawPolyline(line);
    }
}

// Under the line like cavern's traverses, each leg of the ring in turn.
void CaveCanvas::paintChosenLoop(QPainter& painter, const std::vector<QPointF>& at) const {
    if (!chosenLoop_ || *chosenLoop_ >= result_->measuredLoops.size()) return;
    QColor wide = loopColour();
    wide.setAlpha(110);
    painter.setPen(QPen(wide, 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const cave::LoopStep& step : result_->measuredLoops[*chosenLoop_].steps) {
        if (step.leg >= result_->legs.size()) continue;
        const cave::ResultLeg& leg = result_->legs[step.leg];
        if (leg.from < at.size() && leg.to < at.size()) painter.drawLine(at[leg.from], at[leg.to]);
    }
}

// Over the line: the caver sees the section's colour through the dashes.
void CaveCanvas::paintSuspects(QPainter& painter, const std::vector<QPointF>& at) const {
    QPen pen(suspectColour(), 4.0, Qt::DashLine, Qt::FlatCap);
    painter.setPen(pen);
    for (const cave::SuspectLeg& suspect : result_->suspectLegs) {
        if (suspect.leg >= result_->legs.size()) continue;
        const cave::ResultLeg& leg = result_->legs[suspect.leg];
        if (leg.from < at.size() && leg.to < at.size()) painter.drawLine(at[leg.from], at[leg.to]);
    }
}

std::vector<CaveCanvas::LoopLabel> CaveCanvas::loopLabels(const std::vector<QPointF>& at,
                                                          const QFontMetricsF& metrics) const {
    std::vector<LoopLabel> labels;
    // Loops that share a passage would put their figures on one another: each
    // label moves down below the ones already placed.
    auto place = [&](QPointF at, const QString& text, bool suspect) {
        QRectF box(at + QPointF(8.0, 6.0),
                   QSizeF(metrics.horizontalAdvance(text) + 8.0, metrics.height() + 2.0));
        for (int tries = 0; tries < 8; ++tries) {
            const bool taken =
                std::any_of(labels.begin(), labels.end(),
                            [&](const LoopLabel& other) { return other.box.intersects(box); });
            if (!taken) break;
            box.translate(0.0, box.height() + 2.0);
        }
        labels.push_back({box, text, suspect});
    };
    for (const std::size_t l : loops_) {
        if (l >= result_->loops.size()) continue;
        const cave::Loop& loop = result_->loops[l];
        std::vector<QPointF> line;
        for (const std::size_t s : loop.stations) {
            if (s < at.size()) line.push_back(at[s]);
        }
        if (line.size() < 2) continue;
        const QString text = QStringLiteral("%1: ").arg(l + 1) + misclosureText(loop);
        place(line[line.size() / 2], text, false);
    }
    // The chosen loop as measured at its middle leg, each suspect at its own.
    auto middleOf = [&](std::size_t l) -> std::optional<QPointF> {
        if (l >= result_->legs.size()) return std::nullopt;
        const cave::ResultLeg& leg = result_->legs[l];
        if (leg.from >= at.size() || leg.to >= at.size()) return std::nullopt;
        return (at[leg.from] + at[leg.to]) / 2.0;
    };
    if (chosenLoop_ && *chosenLoop_ < result_->measuredLoops.size()) {
        const cave::MeasuredLoop& loop = result_->measuredLoops[*chosenLoop_];
        if (!loop.steps.empty()) {
            if (const auto mid = middleOf(loop.steps[loop.steps.size() / 2].leg)) {
                place(*mid,
                      QStringLiteral("Loop %1: ").arg(*chosenLoop_ + 1) +
                          measuredLoopMisclosureText(loop),
                      false);
            }
        }
    }
    for (const cave::SuspectLeg& suspect : result_->suspectLegs) {
        if (const auto mid = middleOf(suspect.leg)) {
            place(*mid,
                  QStringLiteral("Suspect (%1)")
                      .arg(QString::fromLatin1(cave::confidenceWord(suspect.confidence))),
                  true);
        }
    }
    return labels;
}

void CaveCanvas::paintLoopLabels(QPainter& painter, const std::vector<LoopLabel>& labels) const {
    painter.setFont(loopFont());
    for (const LoopLabel& label : labels) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 225));
        painter.drawRoundedRect(label.box, 3, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(label.suspect ? suspectColour().darker(120) : loopColour().darker(130));
        painter.drawText(label.box, Qt::AlignCenter, label.text);
    }
}

void CaveCanvas::paintStations(QPainter& painter, const std::vector<QPointF>& at,
                               const QRectF& visible) const {
    std::vector<QPointF> shown;
    shown.reserve(at.size());
    for (const QPointF& p : at) {
        if (visible.contains(p)) shown.push_back(p);
    }
    if (shown.size() <= kDotLimit) {
        painter.setPen(QPen(QColor(0x37, 0x47, 0x4F), 1.0));
        painter.setBrush(Qt::white);
        for (const QPointF& p : shown) painter.drawEllipse(p, 2.6, 2.6);
        painter.setBrush(Qt::NoBrush);
    }
    // Joins: a black ring round the shared station (a cosmetic pen: hundreds
    // of rings are drawn by the raster engine's fast path).
    QPen ring(joinColour(), 1.0);
    ring.setCosmetic(true);
    painter.setPen(ring);
    for (const std::size_t j : layout_->joins) {
        if (visible.contains(at[j])) painter.drawEllipse(at[j], 5.5, 5.5);
    }
    // Fixed points and entrances: a green triangle.
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(fixedColour());
    for (const std::size_t f : layout_->fixed) {
        if (!visible.contains(at[f])) continue;
        const QPointF p = at[f];
        painter.drawPolygon(QPolygonF({p + QPointF(0, -8), p + QPointF(7, 5), p + QPointF(-7, 5)}));
    }
    painter.setBrush(Qt::NoBrush);
}

// A label is the name, then the depth when shown.
const std::vector<double>& CaveCanvas::labelWidths(const QFontMetricsF& metrics) const {
    if (labelWidths_.size() != result_->stations.size()) {
        const std::size_t n = result_->stations.size();
        labelWidths_.clear();
        labelWidths_.reserve(n);
        nameWidths_.clear();
        nameWidths_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double name =
                metrics.horizontalAdvance(QString::fromStdString(result_->stations[i].name)) + 2.0;
            nameWidths_.push_back(name);
            double width = name;
            if (showDepths_ && i < layout_->depths.size())
                width += kDepthGap + metrics.horizontalAdvance(depthText(layout_->depths[i])) + 2.0;
            labelWidths_.push_back(width);
        }
    }
    return labelWidths_;
}

// Bottom right, over the drawing: each section's colour and name, as many
// as fit in a third of the height, then how many more there are.
void CaveCanvas::paintLegend(QPainter& painter, const QRectF& area) const {
    legendSwatches_.clear();
    if (!cave_ || !layout_ || layout_->sections.empty()) return;
    const QFont font = theme::font(8);
    const QFontMetricsF metrics(font, painter.device());
    const double row = std::max(metrics.height(), kSwatchHeight) + 2.0;
    const std::size_t fit =
        static_cast<std::size_t>(std::max(1.0, std::floor(area.height() / 3.0 / row)));
    const std::size_t total = layout_->sections.size();
    const std::size_t shown = total <= fit ? total : fit - 1;
    const std::vector<LegendEntry> entries = caveLegend(*cave_, *layout_, shown);
    const QString more = total > shown ? QStringLiteral("%1 more").arg(total - shown) : QString();
    double textWidth = metrics.horizontalAdvance(more);
    for (const LegendEntry& e : entries)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(e.name));
    const double rows = static_cast<double>(entries.size() + (more.isEmpty() ? 0 : 1));
    const QSizeF size(kLegendPadding * 3.0 + kSwatchWidth + textWidth,
                      kLegendPadding * 2.0 + rows * row);
    const QRectF box(
        QPointF(area.right() - 12.0 - size.width(), area.bottom() - 12.0 - size.height()), size);
    painter.setPen(QPen(QColor(0xCF, 0xD8, 0xDC), 1.0));
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    double y = box.top() + kLegendPadding;
    for (const LegendEntry& e : entries) {
        // Whole pixels and no smoothing: the swatch is the section's colour exactly.
        const QRectF swatch(std::round(box.left() + kLegendPadding),
                            std::round(y + (row - kSwatchHeight) / 2.0), kSwatchWidth,
                            kSwatchHeight);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(swatch, e.colour);
        painter.setRenderHint(QPainter::Antialiasing, true);
        legendSwatches_.push_back(swatch);
        painter.setPen(e.loose ? QColor(0x75, 0x75, 0x75) : theme::textPrimary());
        painter.drawText(QRectF(swatch.right() + kLegendPadding, y, textWidth + 2.0, row),
                         Qt::AlignLeft | Qt::AlignVCenter, e.name);
        y += row;
    }
    if (!more.isEmpty()) {
        painter.setPen(theme::textSecondary());
        painter.drawText(
            QRectF(box.left() + kLegendPadding, y, kSwatchWidth + kLegendPadding + textWidth, row),
            Qt::AlignLeft | Qt::AlignVCenter, more);
    }
    painter.setBrush(Qt::NoBrush);
}

// Names sit above right of their station; the chosen station, fixed points
// and joins are placed first, then the rest in order, each only where it
// touches no name already placed and no station.
void CaveCanvas::paintLabels(QPainter& painter, const std::vector<QPointF>& at, const QRectF& area,
                             const std::vector<LoopLabel>& reserved) const {
    const QFont font = theme::font(8);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const std::vector<double>& widths = labelWidths(metrics);
    const double height = metrics.height();

    std::vector<std::size_t> order;
    order.reserve(at.size());
    std::vector<bool> taken(at.size(), false);
    const auto add = [&](std::size_t i) {
        if (i >= at.size() || taken[i] || !area.contains(at[i])) return;
        taken[i] = true;
        order.push_back(i);
    };
    if (selected_) add(*selected_);
    for (const std::size_t f : layout_->fixed) add(f);
    for (const std::size_t j : layout_->joins) add(j);
    // Two stations closer than a name is high can never both be named: only
    // the first of each small cell is a candidate, so a zoomed-out cave of
    // thousands of stations offers a few hundred names to place.
    const double cell = std::max(4.0, height - 1.0);
    const int columns = static_cast<int>(area.width() / cell) + 1;
    const int rows = static_cast<int>(area.height() / cell) + 1;
    std::vector<uint8_t> used(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                              0);
    const auto firstInCell = [&](std::size_t i) {
        const int x = static_cast<int>((at[i].x() - area.left()) / cell);
        const int y = static_cast<int>((at[i].y() - area.top()) / cell);
        if (x < 0 || y < 0 || x >= columns || y >= rows) return false;
        uint8_t& mark = used[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(x)];
        if (mark) return false;
        mark = 1;
        return true;
    };
    for (const std::size_t i : order) firstInCell(i);
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (!taken[i] && area.contains(at[i]) && firstInCell(i)) add(i);
    }

    // The stations' own dots come first in the list of boxes, so no name
    // covers a station; they are "placed" whatever happens.
    std::vector<QRectF> boxes;
    boxes.reserve(order.size() + reserved.size());
    std::vector<std::size_t> owner;
    owner.reserve(order.size() + reserved.size());
    for (const LoopLabel& label : reserved) {
        boxes.push_back(label.box);
        owner.push_back(at.size());  // no station: never drawn as a name
    }
    for (const std::size_t i : order) {
        const QPointF p = at[i];
        boxes.emplace_back(p.x() + 5.0, p.y() - 5.0 - height, widths[i], height);
        owner.push_back(i);
    }
    const std::vector<std::size_t> placed = placeLabels(boxes);
    painter.setPen(theme::textPrimary());
    // Names are laid out once and kept: a frame only places the glyphs.
    if (labelTexts_.size() != result_->stations.size()) {
        labelTexts_.assign(result_->stations.size(), QStaticText());
    }
    if (showDepths_ && depthTexts_.size() != result_->stations.size()) {
        depthTexts_.assign(result_->stations.size(), QStaticText());
    }
    for (const std::size_t b : placed) {
        const std::size_t station = owner[b];
        if (station >= at.size()) continue;
        QStaticText& text = labelTexts_[station];
        if (text.text().isEmpty()) {
            text.setText(QString::fromStdString(result_->stations[station].name));
            text.setTextFormat(Qt::PlainText);
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            text.prepare(painter.transform(), font);
        }
        painter.drawStaticText(boxes[b].topLeft(), text);
        if (showDepths_ && station < layout_->depths.size()) {
            QStaticText& depth = depthTexts_[station];
            if (depth.text().isEmpty()) {
                depth.setText(depthText(layout_->depths[station]));
                depth.setTextFormat(Qt::PlainText);
                depth.setPerformanceHint(QStaticText::AggressiveCaching);
                depth.prepare(painter.transform(), font);
            }
            painter.setPen(depthColour());
            painter.drawStaticText(
                boxes[b].topLeft() + QPointF(nameWidths_[station] + kDepthGap, 0), depth);
            painter.setPen(theme::textPrimary());
        }
        labelled_.push_back(station);
        labelBoxes_.push_back(boxes[b]);
    }
}

void CaveCanvas::paintScaleBar(QPainter& painter, const QRectF& area) const {
    quavin::paintScaleBar(painter, area.left() + 16.0, area.bottom(), pixelsPerMetre());
}

void CaveCanvas::paintNorthArrow(QPainter& painter, const QRectF& area) const {
    quavin::paintNorthArrow(painter, area);
}

void CaveCanvas::paintCaption(QPainter& painter, const QRectF& area) const {
    QString text = kind_ == CaveDrawingKind::Plan
                       ? QStringLiteral("Plan, north up")
                       : QStringLiteral("Extended profile: along the cave, height");
    if (cave_ && !cave_->name.empty())
        text = QString::fromStdString(cave_->name) + QStringLiteral(" \u00b7 ") + text;
    quavin::paintCaption(painter, area.left() + 8.0, area.top() + 6.0, text);
}

void CaveCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    moved_ = false;
    pressAt_ = event->position();
    dragTo_ = event->position();
    pressedStation_ = stationAt(event->position());
    if (pressedStation_) {
        setCursor(Qt::CrossCursor);
    } else {
        startPan(event->position());
    }
}

void CaveCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPointF d = event->position() - pressAt_;
    if (!moved_ && std::hypot(d.x(), d.y()) < kDragPixels) return;
    moved_ = true;
    if (pressedStation_) {
        dragTo_ = event->position();
        update();
    } else {
        followPan(event->position());
    }
}

void CaveCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    endPan();
    const std::optional<std::size_t> from = pressedStation_;
    pressedStation_.reset();
    if (!moved_) {
        if (from) {
            setSelectedStation(from);
            emit stationClicked(*from);
        }
        return;
    }
    update();
    if (!from) return;
    const std::optional<std::size_t> onto = stationAt(event->position());
    if (onto && *onto != *from) emit joinDropped(*from, *onto);
}

}  // namespace quavin
