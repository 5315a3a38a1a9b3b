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
        const QRect used = metrics.boundingRect(text, kTextFlags, index.data().toString());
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
    painter->drawText(textRect(option.rect), kTextFlags, index.data().toString());
    painter->restore();
}

}  // namespace quavin
