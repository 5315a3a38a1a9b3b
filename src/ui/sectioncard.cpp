#include "sectioncard.h"

#include <QByteArray>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>

#include "sectionsvg.h"

namespace quavin {
namespace {

// The SVG's own view box ends where the display plan's square ends, but the
// circles (radius 3) and the strokes reach past it: the picture is drawn with
// a view that holds the frame, every point and every circle whole.
QRectF sketchViewBox(const MapSurvey& displayPlan) {
    constexpr qreal kReach = 3.0 + 0.25 + 0.5;  // circle radius, half its stroke, a hair more
    QRectF view(-2.25, -2.25, 258.5, 258.5);    // the frame and its stroke
    for (const Point& p : displayPlan.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        view |= QRectF(p.x - kReach, p.y - kReach, 2 * kReach, 2 * kReach);
    }
    return view.adjusted(-4.0, -4.0, 4.0, 4.0);  // a little air: nothing touches the picture's edge
}

// The sketch runs a heading of 0 down the picture (north at the bottom, east
// at the left), the other way up from the section view: a small arrow with an
// "N" in the lower right corner says so.
void paintNorthMark(QPainter& painter, qreal side) {
    const qreal size = side * 0.09;
    const QPointF tip(side - size * 0.9, side - size * 0.35);
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(-size * 0.35, -size * 0.7));
    arrow.lineTo(tip + QPointF(0, -size * 0.5));
    arrow.lineTo(tip + QPointF(size * 0.35, -size * 0.7));
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawPath(arrow);
    painter.drawRect(QRectF(tip.x() - size * 0.06, tip.y() - size * 1.3, size * 0.12, size * 0.7));
    QFont font;
    font.setPixelSize(qMax(8, qRound(size * 0.8)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, 170));
    painter.drawText(QRectF(tip.x() - size * 1.6, tip.y() - size * 1.4, size, size * 1.2),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("N"));
}

QImage renderPicture(const std::string& svg, const MapSurvey& displayPlan, qreal devicePixelRatio) {
    const int side = qRound(SectionCard::kPictureSide * devicePixelRatio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    // The document's own view box is drawn into a target placed so that the
    // wider view fills the picture, centred; the renderer draws beyond its
    // view box, so what lies outside it lands in the picture too.
    const QRectF own = renderer.viewBoxF();
    const QRectF view = sketchViewBox(displayPlan);
    const qreal edge = SectionCard::kPictureSide;
    const qreal scale = edge / qMax(view.width(), view.height());
    const QPointF origin((edge - view.width() * scale) / 2 - view.left() * scale,
                         (edge - view.height() * scale) / 2 - view.top() * scale);
    const QRectF target(origin + own.topLeft() * scale, own.size() * scale);
    QPainter painter(&image);
    renderer.render(&painter, target);
    paintNorthMark(painter, SectionCard::kPictureSide);
    return image;
}

// Elevation 2: two soft layers under the card, the lower one a little further down.
void paintShadow(QPainter& painter, const QRectF& card, const CardStyle& style) {
    QColor outer = style.shadow;
    outer.setAlpha(style.shadow.alpha() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(outer);
    painter.drawRoundedRect(card.translated(0, 2).adjusted(-1, -1, 1, 1), style.radius + 1,
                            style.radius + 1);
    painter.setBrush(style.shadow);
    painter.drawRoundedRect(card.translated(0, 1), style.radius, style.radius);
}

}  // namespace

SectionCard::SectionCard(const Section& section, qreal devicePixelRatio) : section_(section) {
    mapSurvey_.buildMap(section_);
    const MapSurvey displayPlan = mapSurvey_.buildDisplayMap();
    svgString_ = buildSVG(displayPlan);
    picture_ = renderPicture(svgString_, displayPlan, devicePixelRatio);
}

QString SectionCard::title() const {
    QString text =
        QString::fromUtf8(section_.name.data(), static_cast<qsizetype>(section_.name.size()));
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    }
    return text;
}

QString SectionCard::subtitle() const {
    return QStringLiteral("#") + QString::number(static_cast<qulonglong>(shotCount(section_)));
}

QString SectionCard::trailing() const {
    return QString::fromStdString(section_.dateSurvey.formatDate());
}

QSize SectionCard::sizeHint() {
    const CardStyle style;
    const int height = kPictureSide + 2 * (style.margin + style.padding);
    return {kPictureSide * 3, height};
}

void SectionCard::paint(QPainter& painter, const QRect& cardRect, const CardStyle& style) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(cardRect).adjusted(style.margin, style.margin - 1, -style.margin, -style.margin - 1);
    paintShadow(painter, card, style);
    painter.setBrush(style.background);
    painter.drawRoundedRect(card, style.radius, style.radius);

    const QRectF content =
        card.adjusted(style.padding, style.padding, -style.padding, -style.padding);
    const qreal side = qMin<qreal>(kPictureSide, content.height());
    const QRectF pictureRect(content.left(), content.center().y() - side / 2, side, side);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect, picture_);

    const QString date = trailing();
    const QFontMetricsF dateMetrics(style.subtitleFont);
    const qreal dateWidth = dateMetrics.horizontalAdvance(date);
    const qreal textLeft = pictureRect.right() + 2 * style.padding;
    const qreal textRight = content.right() - dateWidth - 2 * style.padding;
    const qreal middle = content.center().y();

    painter.setPen(style.titleColor);
    painter.setFont(style.titleFont);
    painter.drawText(QRectF(textLeft, content.top(), qMax<qreal>(0, textRight - textLeft),
                            middle - content.top()),
                     Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, title());
    painter.setPen(style.secondaryColor);
    painter.setFont(style.subtitleFont);
    painter.drawText(
        QRectF(textLeft, middle, qMax<qreal>(0, textRight - textLeft), content.bottom() - middle),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, subtitle());
    painter.drawText(
        QRectF(content.right() - dateWidth, content.top(), dateWidth, content.height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, date);
    painter.restore();
}

void SectionCard::paintFocusMark(QPainter& painter, const QRect& cardRect, const CardStyle& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(cardRect).adjusted(style.margin, style.margin - 1, -style.margin, -style.margin - 1);
    painter.setPen(QPen(style.focus, 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(-1.5, -1.5, 1.5, 1.5), style.radius + 1.5,
                            style.radius + 1.5);
    painter.restore();
}

SectionCardWidget::SectionCardWidget(const Section& section, QWidget* parent)
    : QWidget(parent), card_(section, devicePixelRatioF()) {
    style_.titleFont.setPointSizeF(style_.titleFont.pointSizeF() * 1.25);
}

QSize SectionCardWidget::sizeHint() const {
    return SectionCard::sizeHint();
}

void SectionCardWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    card_.paint(painter, rect(), style_);
}

}  // namespace quavin
