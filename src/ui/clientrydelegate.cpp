#include "clientrydelegate.h"

#include <QFontDatabase>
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
// need an empty last line for it. A command gets a prompt mark before it.
QString shownText(const QModelIndex& index) {
    QString text = index.data().toString();
    const bool command = CliEntryDelegate::kindOf(text) == CliEntryDelegate::Kind::Command;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return command ? QStringLiteral("\u203A ") + text : text;
}

}  // namespace

CliEntryDelegate::Kind CliEntryDelegate::kindOf(const QString& entry) {
    if (entry.startsWith(QLatin1String("Error"))) return Kind::Error;
    // The echo of a command is its one line as sent; the instrument's answers
    // end with its line end, and the clock's line ends with one too.
    if (!entry.isEmpty() && !entry.contains(QLatin1Char('\n')) &&
        !entry.contains(QLatin1Char('\r'))) {
        return Kind::Command;
    }
    return Kind::Answer;
}

CliEntryDelegate::CliEntryDelegate(QObject* parent)
    : QStyledItemDelegate(parent), font_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
    // The instrument's lists and tables line up only in a fixed-width font.
    font_.setStyleHint(QFont::TypeWriter);
    font_.setPointSizeF(10);
    commandFont_ = font_;
    commandFont_.setBold(true);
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
        const QFontMetrics metrics(kindOf(index.data().toString()) == Kind::Command ? commandFont_
                                                                                    : font_);
        const QRect used = metrics.boundingRect(text, kTextFlags, shownText(index));
        heights_[row] = std::max(used.height(), kMinTextHeight) + 2 * kOuter + kInner;
    }
    return {width, heights_[row]};
}

void CliEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(option.rect).adjusted(2 * kOuter, kOuter / 2.0, -2 * kOuter, -kOuter / 2.0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 18));
    painter->drawRoundedRect(card.translated(0, 1), 4, 4);
    painter->setBrush(theme::surface());
    painter->drawRoundedRect(card, 4, 4);
    const Kind kind = kindOf(index.data().toString());
    painter->setPen(kind == Kind::Command ? theme::primaryDark()
                    : kind == Kind::Error ? QColor(0xD3, 0x2F, 0x2F)
                                          : theme::textPrimary());
    painter->setFont(kind == Kind::Command ? commandFont_ : font_);
    painter->drawText(textRect(option.rect), kTextFlags, shownText(index));
    painter->restore();
}

}  // namespace quavin
