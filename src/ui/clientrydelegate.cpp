#include "clientrydelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include "theme.h"

namespace quavin {

namespace {

constexpr int kOuter = theme::grid;      // around the card
constexpr int kInner = 2 * theme::grid;  // around the text inside the card
constexpr int kMinTextHeight = 20;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// An answer usually ends with the instrument's line end; the card does not
// need an empty last line for it.
QString shownText(const QModelIndex& index) {
    QString text = index.data().toString();
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

}  // namespace

CliEntryDelegate::CliEntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent), font_(theme::font(10)) {
    font_.setStyleHint(QFont::TypeWriter);
}

QRect CliEntryDelegate::textRect(const QRect& row) const {
    return row.adjusted(2 * kOuter + kInner, kOuter + kInner / 2, -(2 * kOuter + kInner),
                        -(kOuter + kInner / 2));
}

QSize CliEntryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int width = std::max(option.rect.width(), 200);
    if (width != measuredWidth_) {
        measuredWidth_ = width;
        heights_.clear();
    }
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= heights_.size()) heights_.resize(row + 1, 0);
    if (heights_[row] == 0) {
        const QRect text = textRect(QRect(0, 0, width, 10000));
        const QFontMetrics metrics(font_);
        const QRect used = metrics.boundingRect(text, kTextFlags, shownText(index));
        heights_[row] = std::max(used.height(), kMinTextHeight) + 2 * kOuter + kInner;
    }
    return {width, heights_[row]};
}

void CliEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(2 * kOuter, kOuter / 2.0, -2 * kOuter,
                                                     -kOuter / 2.0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 18));
    painter->drawRoundedRect(card.translated(0, 1), 4, 4);
    painter->setBrush(theme::surface());
    painter->drawRoundedRect(card, 4, 4);
    painter->setPen(theme::textPrimary());
    painter->setFont(font_);
    painter->drawText(textRect(option.rect), kTextFlags, shownText(index));
    painter->restore();
}

}  // namespace quavin
