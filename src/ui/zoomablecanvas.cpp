/*
 * A widget base that maps a drawing's plane, in metres, to pixels, and lets the user pan and zoom
 * it. The view is two values: centre_ (the plane point shown at the widget's centre) and scale_
 * (pixels per metre). screenOf, visiblePlane and paintGridLines all derive positions from them.
 * fit() computes both from drawingBounds() and fitMargins(), and fitted_ keeps re-fitting on
 * resize until a pan or zoom clears it. Drags, wheel turns, pinches and native zoom gestures all
 * go through panBy or zoomAt, which call viewChanged; the version shown here just repaints.
 */
#include "zoomablecanvas.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quavin {
namespace {

// A drawing without extent (one station) is shown as this many metres.
constexpr double kNoExtentMetres = 20.0;
// One centimetre: below that the instrument cannot tell a length from none.
constexpr double kLeastExtentMetres = 0.01;

}  // namespace

ZoomableCanvas::ZoomableCanvas(QWidget* parent) : QWidget(parent) {
    // With WA_OpaquePaintEvent Qt does not clear the widget before painting, so the paint code has
    // to cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(200, 160);
    // The grab is what makes Qt send pinch gestures to event().
    grabGesture(Qt::PinchGesture);
}

void ZoomableCanvas::viewChanged(bool) {
    update();
}

double ZoomableCanvas::fitScale() const {
    const QMarginsF margins = fitMargins();
    // The free area is floored at 40 px each way, so a tiny widget still gives a positive scale.
    const double areaW = std::max(40.0, width() - margins.left() - margins.right());
    const double areaH = std::max(40.0, height() - margins.top() - margins.bottom());
    const std::optional<QRectF> box = drawingBounds();
    // Extents of one centimetre or less count as none. For a 600 by 600 free area: a 100 by 50 m
    // drawing gives min(6, 12) = 6 px/m, a single station gives 600 / 20 = 30 px/m, and a purely
    // vertical 50 m line gives 600 / 50 = 12 px/m.
    const double w = box && box->width() > kLeastExtentMetres ? box->width() : 0.0;
    const double h = box && box->height() > kLeastExtentMetres ? box->height() : 0.0;
    double scale = std::min(areaW, areaH) / kNoExtentMetres;
    if (w > 0.0 && h > 0.0) {
        scale = std::min(areaW / w, areaH / h);
    } else if (w > 0.0) {
        scale = areaW / w;
    } else if (h > 0.0) {
        scale = areaH / h;
    }
    return std::min(scale, kMaxPixelsPerMetre);
}

void ZoomableCanvas::fit() {
    fitted_ = true;
    scale_ = fitScale();
    const QMarginsF margins = fitMargins();
    // The centre of the free area, as an offset from the widget's centre.
    const QPointF areaCentre((margins.left() + width() - margins.right()) / 2.0 - width() / 2.0,
                             (margins.top() + height() - margins.bottom()) / 2.0 - height() / 2.0);
    const std::optional<QRectF> box = drawingBounds();
    const QPointF boxCentre = box ? box->center() : QPointF();
    // The pixel offset is divided by the scale to get metres. With a 100 px left margin in an 800
    // px widget, areaCentre.x is 50, and at 8 px/m centre_ sits 6.25 m left of the box centre. The
    // box centre then appears at 450 px, the middle of the free area.
    centre_ = boxCentre - areaCentre / scale_;
    viewChanged(false);
}

void ZoomableCanvas::setScale(double scale) {
    const double floor = fitScale() / 8.0;
    // Zooming out stops at an eighth of the fit scale. That floor is itself capped at the maximum,
    // so std::clamp never gets a lower bound above its upper one.
    scale_ = std::clamp(scale, std::min(floor, kMaxPixelsPerMetre), kMaxPixelsPerMetre);
}

void ZoomableCanvas::zoomAt(double factor, QPointF anchor) {
    // The test rejects zero, negative, NaN and infinite factors before they can reach scale_.
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    const QPointF fromCentre = anchor - QPointF(width() / 2.0, height() / 2.0);
    const QPointF under = centre_ + fromCentre / scale_;
    setScale(scale_ * factor);
    // The plane point under the anchor is taken before the scale changes and put back under it
    // after, so zooming pivots on the cursor even when setScale clamps the factor.
    centre_ = under - fromCentre / scale_;
    fitted_ = false;
    viewChanged(true);
}

void ZoomableCanvas::zoomIn() {
    // One press equals two wheel notches, centred on the widget.
    zoomAt(kWheelStep * kWheelStep, QPointF(width(), height()) / 2.0);
}

void ZoomableCanvas::zoomOut() {
    zoomAt(1.0 / (kWheelStep * kWheelStep), QPointF(width(), height()) / 2.0);
}

void ZoomableCanvas::panBy(QPointF pixels) {
    // Dragging 10 px right at 8 px/m moves centre_ 1.25 m left, so the drawing follows the cursor.
    centre_ -= pixels / scale_;
    fitted_ = false;
    viewChanged(false);
}

QPointF ZoomableCanvas::screenOf(double x, double v) const {
    // v grows downward, as screen y does; no axis is flipped.
    return QPointF(width() / 2.0 + (x - centre_.x()) * scale_,
                   height() / 2.0 + (v - centre_.y()) * scale_);
}

QRectF ZoomableCanvas::visiblePlane(const QRectF& area) const {
    const QPointF corner(centre_.x() - area.width() / 2.0 / scale_,
                         centre_.y() - area.height() / 2.0 / scale_);
    return QRectF(corner, area.size() / scale_);
}

void ZoomableCanvas::paintGridLines(QPainter& painter, const QRectF& area, double step,
                                    const std::vector<double>& levels) const {
    const QRectF plane = visiblePlane(area);
    for (const double x : multiples(plane.left(), plane.right(), step)) {
        const double px = area.width() / 2.0 + (x - centre_.x()) * scale_;
        painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    }
    for (const double v : levels) {
        const double py = area.height() / 2.0 + (v - centre_.y()) * scale_;
        painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    }
}

std::vector<double> ZoomableCanvas::multiples(double from, double to, double step) {
    std::vector<double> values;
    if (!(step > 0.0)) return values;
    // Counted, not stepped: far from the origin `value + step` is `value`
    // again, and a view too wide for its step would be a solid fill.
    const double first = std::ceil(from / step);
    // From -3.2 to 7.9 with step 2: first = ceil(-1.6) = -1 and count = floor(3.95) + 1 + 1 = 5,
    // giving -2, 0, 2, 4 and 6. A count of zero or less, or one above kMaxGridLines, gives no
    // lines.
    const double count = std::floor(to / step) - first + 1.0;
    if (!(count > 0.0) || count > kMaxGridLines) return values;
    for (int i = 0; i < static_cast<int>(count); ++i) values.push_back((first + i) * step);
    return values;
}

void ZoomableCanvas::startPan(QPointF at) {
    panning_ = true;
    panFrom_ = at;
    setCursor(Qt::ClosedHandCursor);
}

void ZoomableCanvas::followPan(QPointF to) {
    // Moves count only between a left press and its release.
    if (!panning_) return;
    panBy(to - panFrom_);
    panFrom_ = to;
}

void ZoomableCanvas::endPan() {
    panning_ = false;
    setCursor(Qt::OpenHandCursor);
}

void ZoomableCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize re-fits only while the view has not been panned or zoomed since the last fit.
    if (fitted_) fit();
}

void ZoomableCanvas::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 angle units and counts as one kWheelStep. Devices that report only
    // pixel deltas count 60 px as one step.
    double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0) steps = event->pixelDelta().y() / 60.0;
    if (steps != 0.0) zoomAt(std::pow(kWheelStep, steps), event->position());
    event->accept();
}

void ZoomableCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    startPan(event->position());
}

void ZoomableCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!panning_) return QWidget::mouseMoveEvent(event);
    followPan(event->position());
}

void ZoomableCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    endPan();
}

void ZoomableCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    // A double click brings back the fitted view and sets fitted_ again.
    fit();
}

bool ZoomableCanvas::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
                // The pinch centre comes in global coordinates and is mapped to the widget before
                // zooming.
                zoomAt(pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint()));
            }
            gestures->accept(pinch);
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native zoom value is a change in scale, so 0.05 becomes a factor of 1.05.
            zoomAt(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace quavin
