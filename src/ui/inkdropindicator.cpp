/*
 * Animates two drop shapes that swell and fade in turn. A timer repaints the widget about 30 times
 * a second while it is shown. Each paint works out the pulse from the time elapsed on clock_, so
 * the motion keeps its speed even when frames arrive late.
 */
#include "inkdropindicator.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace quavin {

namespace {

// A drop pointing up, its round part centred on `centre`.
QPainterPath dropPath(QPointF centre, qreal radius) {
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius * 1.9);
    path.cubicTo(centre.x() + radius * 0.4, centre.y() - radius * 1.2, centre.x() + radius,
                 centre.y() - radius * 0.6, centre.x() + radius, centre.y());
    // The arc starts at 0° and sweeps -180°, through the bottom of the circle to its left side.
    // From there the mirrored curve climbs back to the tip.
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0, -180);
    path.cubicTo(centre.x() - radius, centre.y() - radius * 0.6, centre.x() - radius * 0.4,
                 centre.y() - radius * 1.2, centre.x(), centre.y() - radius * 1.9);
    return path;
}

}  // namespace

InkDropIndicator::InkDropIndicator(QColor colour, QWidget* parent)
    : QWidget(parent), colour_(std::move(colour)) {
    setFixedSize(20, 20);
    setObjectName(QStringLiteral("busyIndicator"));
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

void InkDropIndicator::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void InkDropIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void InkDropIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // One cycle takes 900 ms. The second drop is half a cycle behind, so one swells as the other
    // shrinks.
    const qreal phase = std::fmod(clock_.elapsed() / 900.0, 1.0) * 2 * std::numbers::pi;
    const qreal w = width();
    const qreal h = height();
    for (int i = 0; i < 2; ++i) {
        const qreal pulse = 0.5 + 0.5 * std::sin(phase + i * std::numbers::pi);
        QColor c = colour_;
        c.setAlphaF(0.55 + 0.45 * pulse);
        painter.setBrush(c);
        // The radius runs from 2.2 to 3.8. The largest drop reaches about 7.2 px above its centre
        // at y 13.6 and 3.8 px below it, so it stays within 20 px.
        const qreal radius = 2.2 + 1.6 * pulse;
        const QPointF centre(w * (i == 0 ? 0.3 : 0.7), h * 0.68);
        painter.drawPath(dropPath(centre, radius));
    }
}

}  // namespace quavin
