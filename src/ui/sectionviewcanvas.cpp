#include "sectionviewcanvas.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "drawingmarks.h"
#include "theme.h"

namespace quavin {
namespace {

// Room kept free around the fitted section: the caption and the north arrow
// above, the scale bar below, the depth labels left of the profile.
constexpr double kMarginTop = 48.0;
constexpr double kMarginBottom = 56.0;
constexpr double kMarginSide = 40.0;
constexpr double kDepthAxisWidth = 64.0;
// A section with no extent (a single point, or only vertical shots in plan)
// is shown this many metres across.
// Grid lines and scale bars are round lengths at least this far apart on screen.
constexpr double kGridPixels = 200.0;
// Depth labels come closer: a diver reads the depth of every part of the line.
constexpr double kDepthPixels = 48.0;
// Beyond this many visible stations the circles become plain dots.
constexpr int kCircleLimit = 600;

QColor gridColour() {
    return QColor(0xE3, 0xE8, 0xEE);
}
QColor lineColour() {
    return QColor(0x0D, 0x47, 0xA1);
}
QColor firstStationColour() {
    return QColor(0xFF, 0xB3, 0x00);
}
QColor surfaceColour() {
    return QColor(0x00, 0x83, 0x8F);
}

// Which grid cells a box covers, so a label is checked only against its
// neighbours: thousands of stations stay linear.
class LabelSpace {
public:
    explicit LabelSpace(double cell) : cell_(cell) {}

    bool tryTake(const QRectF& box) {
        const int x0 = cellOf(box.left()), x1 = cellOf(box.right());
        const int y0 = cellOf(box.top()), y1 = cellOf(box.bottom());
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                const auto it = cells_.find(key(x, y));
                if (it == cells_.end()) continue;
                for (const QRectF& other : it->second) {
                    if (other.intersects(box)) return false;
                }
            }
        }
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) cells_[key(x, y)].push_back(box);
        }
        return true;
    }

private:
    int cellOf(double v) const { return static_cast<int>(std::floor(v / cell_)); }
    static long long key(int x, int y) {
        return (static_cast<long long>(x) << 32) ^ (y & 0xffffffffLL);
    }

    double cell_;
    std::unordered_map<long long, std::vector<QRectF>> cells_;
};

// The characters of QString::number(n).
int decimalDigits(long long n) {
    int digits = n < 0 ? 2 : 1;
    for (n = n < 0 ? -(n / 10) : n / 10; n > 0; n /= 10) ++digits;
    return digits;
}

}  // namespace

SectionCanvas::SectionCanvas(SectionDrawingKind kind, QWidget* parent)
    : ZoomableCanvas(parent), kind_(kind) {
    setObjectName(kind == SectionDrawingKind::Plan ? QStringLiteral("planView")
                                                   : QStringLiteral("profileView"));
}

void SectionCanvas::setProjection(const SectionProjection* projection) {
    projection_ = projection;
    fit();
}

void SectionCanvas::projectionChanged() {
    if (isFitted()) {
        fit();
    } else {
        update();
    }
}

std::optional<QRectF> SectionCanvas::drawingBounds() const {
    if (!projection_) return std::nullopt;
    const MetreBox& box =
        kind_ == SectionDrawingKind::Plan ? projection_->planBox : projection_->profileBox;
    if (box.empty) return std::nullopt;
    const double v0 = std::min(screenV(box.minY), screenV(box.maxY));
    const double v1 = std::max(screenV(box.minY), screenV(box.maxY));
    return QRectF(QPointF(box.minX, v0), QPointF(box.maxX, v1));
}

QMarginsF SectionCanvas::fitMargins() const {
    const double left =
        kMarginSide + (kind_ == SectionDrawingKind::Profile ? kDepthAxisWidth : 0.0);
    return QMarginsF(left, kMarginTop, kMarginSide, kMarginBottom);
}

QPointF SectionCanvas::toScreen(double x, double y) const {
    return screenOf(x, screenV(y));
}

void SectionCanvas::render(QPainter& painter, const QString& heading) const {
    paintAll(painter, QRectF(rect()), heading);
}

void SectionCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAll(painter, QRectF(rect()), QString());
}

void SectionCanvas::paintAll(QPainter& painter, const QRectF& area, const QString& heading) const {
    painter.fillRect(area, theme::surface());
    painter.setRenderHint(QPainter::Antialiasing, true);
    paintGrid(painter, area);
    if (projection_ && !projection_->stations.empty()) {
        paintWalls(painter);
        paintLine(painter, area);
        paintLabels(painter, area);
    } else {
        labelBoxes_.clear();
    }
    if (kind_ == SectionDrawingKind::Profile) paintDepthAxis(painter, area);
    if (kind_ == SectionDrawingKind::Plan) paintNorthArrow(painter, area);
    paintScaleBar(painter, area);
    paintCaption(painter, area, heading);
}

std::vector<double> SectionCanvas::levelLines(double v0, double v1, double step) const {
    std::vector<double> lines;
    if (!(step > 0.0)) return lines;
    // Above the surface is air: no depth lines there unless the section itself
    // goes up out of the water (an air bell, a dry passage, a high roof).
    const bool profile = kind_ == SectionDrawingKind::Profile;
    const double highest = std::min(0.0, projection_ ? projection_->profileBox.minY : 0.0);
    for (const double v : multiples(v0, v1, step)) {
        if (profile && v < highest - step / 2.0) continue;
        lines.push_back(std::abs(v) < step / 1000.0 ? 0.0 : v);
    }
    if (profile) gridDepths_ = lines;
    return lines;
}

void SectionCanvas::paintGrid(QPainter& painter, const QRectF& area) const {
    const double step = roundLength(kGridPixels / pixelsPerMetre());
    const double vStep =
        kind_ == SectionDrawingKind::Profile ? roundLength(kDepthPixels / pixelsPerMetre()) : step;
    if (!(step > 0.0) || !(vStep > 0.0)) return;
    painter.setPen(QPen(gridColour(), 1.0));
    const QRectF plane = visiblePlane(area);
    const double v0 = plane.top();
    const double v1 = plane.bottom();
    paintGridLines(painter, area, step, levelLines(v0, v1, vStep));
    if (kind_ == SectionDrawingKind::Profile && v0 <= 0.0 && 0.0 <= v1) {
        // The water's surface: depth 0.
        const double py = area.height() / 2.0 - viewCentre().y() * pixelsPerMetre();
        painter.setPen(QPen(surfaceColour(), 1.2, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
        painter.setFont(theme::font(8));
        painter.drawText(QPointF(area.right() - 60.0, py - 4.0), QStringLiteral("surface"));
    }
}

// Between two neighbouring stations that both have dimensions the passage is
// filled; each measured station also shows its own cross line.
void SectionCanvas::paintWalls(QPainter& painter) const {
    const auto& walls = projection_->walls;
    if (walls.empty()) return;
    const bool plan = kind_ == SectionDrawingKind::Plan;
    const auto sideA = [&](const ProjectedWall& w) {
        return plan ? toScreen(w.leftEast, w.leftNorth)
                    : toScreen(projection_->stations[w.station].along, w.roofDepth);
    };
    const auto sideB = [&](const ProjectedWall& w) {
        return plan ? toScreen(w.rightEast, w.rightNorth)
                    : toScreen(projection_->stations[w.station].along, w.floorDepth);
    };
    QPainterPath passage;
    passage.setFillRule(Qt::WindingFill);
    std::vector<QLineF> outline;
    std::vector<QLineF> across;
    outline.reserve(walls.size() * 2);
    across.reserve(walls.size());
    for (std::size_t i = 0; i < walls.size(); ++i) {
        const QPointF a = sideA(walls[i]);
        const QPointF b = sideB(walls[i]);
        across.emplace_back(a, b);
        if (i + 1 >= walls.size() || walls[i + 1].station != walls[i].station + 1) continue;
        const QPointF nextA = sideA(walls[i + 1]);
        const QPointF nextB = sideB(walls[i + 1]);
        // The quadrilateral between the two stations, without a polygon to allocate.
        passage.moveTo(a);
        passage.lineTo(nextA);
        passage.lineTo(nextB);
        passage.lineTo(b);
        passage.lineTo(a);
        outline.emplace_back(a, nextA);
        outline.emplace_back(b, nextB);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::passageFill());
    painter.drawPath(passage);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme::passageWall(), 1.0));
    painter.drawLines(across.data(), static_cast<int>(across.size()));
    painter.setPen(QPen(theme::passageWall(), 1.6, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(outline.data(), static_cast<int>(outline.size()));
}

void SectionCanvas::paintLine(QPainter& painter, const QRectF& area) const {
    const auto& stations = projection_->stations;
    const bool plan = kind_ == SectionDrawingKind::Plan;
    std::vector<QPointF> at(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        at[i] = plan ? toScreen(stations[i].east, stations[i].north)
                     : toScreen(stations[i].along, stations[i].depth);
    }
    const QRectF visible = area.adjusted(-8, -8, 8, 8);
    // Legs that follow on from each other make one polyline; vertices closer
    // than half a pixel to the last one drawn add nothing at this zoom, so a
    // zoomed-out line of thousands of legs stays cheap.
    std::vector<QPolygonF> runs;
    QPolygonF run;
    const auto endRun = [&] {
        if (run.size() > 1) runs.push_back(run);
        run.clear();
    };
    std::size_t lastTo = stations.size();
    std::size_t vertices = 0;
    for (const ProjectedLeg& leg : projection_->legs) {
        const QPointF a = at[leg.from];
        const QPointF b = at[leg.to];
        const QRectF bounds = QRectF(a, b).normalized().adjusted(-1, -1, 1, 1);
        if (!bounds.intersects(visible)) {
            endRun();
            continue;
        }
        if (leg.from != lastTo || run.isEmpty()) {
            endRun();
            run.append(a);
        }
        const QPointF d = b - run.last();
        if (d.x() * d.x() + d.y() * d.y() >= 0.25 || leg.to + 1 == stations.size()) {
            run.append(b);
            ++vertices;
        }
        lastTo = leg.to;
    }
    endRun();
    // A wide antialiased pen is stroked as an outline and filled: for a dense
    // line on screen the raster engine's one-pixel cosmetic pen, drawn twice
    // half a pixel apart, looks the same at a fraction of the cost. Vector
    // output (SVG) always gets the real pen.
    const bool dense = vertices > 600 && painter.paintEngine() &&
                       painter.paintEngine()->type() == QPaintEngine::Raster;
    if (dense) {
        QPen pen(lineColour(), 1.0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        for (const QPointF shift : {QPointF(-0.5, -0.5), QPointF(0.5, 0.5)}) {
            painter.translate(shift);
            for (const QPolygonF& r : runs) painter.drawPolyline(r);
            painter.translate(-shift);
        }
    } else {
        painter.setPen(QPen(lineColour(), 2.0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        for (const QPolygonF& r : runs) painter.drawPolyline(r);
    }

    std::vector<QPointF> shown;
    shown.reserve(stations.size());
    for (std::size_t i = 1; i < stations.size(); ++i) {
        if (stations[i].surveyed && visible.contains(at[i])) shown.push_back(at[i]);
    }
    if (static_cast<int>(shown.size()) <= kCircleLimit) {
        painter.setPen(QPen(lineColour(), 1.2));
        painter.setBrush(Qt::white);
        for (const QPointF& p : shown) painter.drawEllipse(p, 3.2, 3.2);
    } else {
        // Too many to ring: small squares, one per two pixels of line at most.
        std::vector<QRectF> dots;
        dots.reserve(shown.size());
        QPointF last(-1e9, -1e9);
        for (const QPointF& p : shown) {
            const QPointF d = p - last;
            if (d.x() * d.x() + d.y() * d.y() < 4.0) continue;
            dots.emplace_back(std::round(p.x()) - 1.5, std::round(p.y()) - 1.5, 3.0, 3.0);
            last = p;
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lineColour());
        painter.drawRects(dots.data(), static_cast<int>(dots.size()));
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    // The instrument's end-of-section mark: a square round the last station.
    if (projection_->endStation && visible.contains(at[*projection_->endStation])) {
        painter.setPen(QPen(lineColour(), 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(
            QRectF(at[*projection_->endStation] - QPointF(6.0, 6.0), QSizeF(12.0, 12.0)));
    }
    // The first station stands out, as on the card's sketch.
    painter.setPen(QPen(lineColour(), 1.2));
    painter.setBrush(firstStationColour());
    painter.drawEllipse(at[0], 4.5, 4.5);
    painter.setBrush(Qt::NoBrush);
}

// Numbers sit above right of their station; one that would touch a number
// already placed is left out, so a zoomed-out line of thousands of stations
// shows a readable few. The first and last station are placed first.
void SectionCanvas::paintLabels(QPainter& painter, const QRectF& area) const {
    labelBoxes_.clear();
    const auto& stations = projection_->stations;
    const QFont font = theme::font(8);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const double digitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    const double height = metrics.height();
    LabelSpace space(std::max(16.0, height * 1.5));
    const bool plan = kind_ == SectionDrawingKind::Plan;

    std::vector<std::size_t> order;
    order.reserve(stations.size());
    order.push_back(0);
    if (stations.size() > 1) order.push_back(stations.size() - 1);
    for (std::size_t i = 1; i + 1 < stations.size(); ++i) order.push_back(i);

    painter.setPen(theme::textPrimary());
    for (const std::size_t i : order) {
        const ProjectedStation& s = stations[i];
        if (!s.surveyed) continue;
        const QPointF p = plan ? toScreen(s.east, s.north) : toScreen(s.along, s.depth);
        if (!area.contains(p)) continue;
        // Digits are all one width in the fonts we ship, so no shaping is needed
        // to measure; the text is made only for the numbers that find room.
        const QRectF box(p.x() + 5.0, p.y() - 5.0 - height,
                         digitWidth * decimalDigits(s.number) + 2.0, height);
        // The station's own dot counts as taken too, so numbers never cover a station.
        if (!space.tryTake(box.adjusted(-1, -1, 1, 1))) continue;
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::number(s.number));
        labelBoxes_.push_back(box);
    }
}

void SectionCanvas::paintDepthAxis(QPainter& painter, const QRectF& area) const {
    const QRectF band(area.left(), area.top(), kDepthAxisWidth, area.height());
    painter.fillRect(band, QColor(255, 255, 255, 235));
    painter.setPen(QPen(gridColour().darker(115), 1.0));
    painter.drawLine(band.topRight(), band.bottomRight());
    const double step = roundLength(kDepthPixels / pixelsPerMetre());
    if (!(step > 0.0)) return;
    painter.setFont(theme::font(8));
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double v0 = viewCentre().y() - area.height() / 2.0 / pixelsPerMetre();
    const double v1 = v0 + area.height() / pixelsPerMetre();
    const int decimals = step >= 1.0 ? 0 : (step >= 0.1 ? 1 : 2);
    painter.setPen(theme::textSecondary());
    labelledDepths_.clear();
    for (const double v : levelLines(v0, v1, step)) {
        const double py = area.height() / 2.0 + (v - viewCentre().y()) * pixelsPerMetre();
        const double depth = std::abs(v) < step / 1000.0 ? 0.0 : v;
        const QString text = QString::number(depth, 'f', decimals) + QStringLiteral(" m");
        const QRectF box(band.left(), py - metrics.height() / 2.0, band.width() - 8.0,
                         metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        painter.drawLine(QPointF(band.right() - 4.0, py), QPointF(band.right(), py));
        labelledDepths_.push_back(depth);
    }
}

void SectionCanvas::paintScaleBar(QPainter& painter, const QRectF& area) const {
    const double left =
        area.left() + 16.0 + (kind_ == SectionDrawingKind::Profile ? kDepthAxisWidth : 0.0);
    quavin::paintScaleBar(painter, left, area.bottom(), pixelsPerMetre());
}

void SectionCanvas::paintNorthArrow(QPainter& painter, const QRectF& area) const {
    quavin::paintNorthArrow(painter, area);
}

void SectionCanvas::paintCaption(QPainter& painter, const QRectF& area,
                                 const QString& heading) const {
    QString text = kind_ == SectionDrawingKind::Plan
                       ? QStringLiteral("Plan, north up")
                       : QStringLiteral("Extended elevation: distance along the line, depth");
    if (!heading.isEmpty()) text = heading + QStringLiteral(" \u00b7 ") + text;
    const double left =
        area.left() + 12.0 + (kind_ == SectionDrawingKind::Profile ? kDepthAxisWidth : 0.0);
    quavin::paintCaption(painter, left - 4.0, area.top() + 6.0, text);
}

}  // namespace quavin
