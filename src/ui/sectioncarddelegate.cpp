#include "sectioncarddelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "sectioncard.h"
#include "sectionlistmodel.h"
#include "theme.h"

namespace quavin {

// A card for one row, with the section it was made for.
struct CachedSectionCard {
    SectionCard card;
};

namespace {

CardStyle cardStyle() {
    CardStyle style;
    style.background = theme::surface();
    style.titleColor = theme::textPrimary();
    style.secondaryColor = theme::textSecondary();
    style.titleFont = theme::font(13, QFont::Medium);
    style.subtitleFont = theme::font(10);
    return style;
}

}  // namespace

SectionCardDelegate::SectionCardDelegate(const SectionListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cards_(kCacheCards) {}

SectionCardDelegate::~SectionCardDelegate() = default;

void SectionCardDelegate::clearCards() {
    cards_.clear();
}

QSize SectionCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every row alike; the width follows the view, so ask for the least.
    return {1, SectionCard::sizeHint().height()};
}

const CachedSectionCard* SectionCardDelegate::cardFor(int row, qreal devicePixelRatio) const {
    if (CachedSectionCard* card = cards_.object(row)) return card;
    const Section* section = model_.sectionAt(row);
    if (!section) return nullptr;
    auto* card = new CachedSectionCard{SectionCard(*section, devicePixelRatio)};
    ++cardsBuilt_;
    cards_.insert(row, card);
    return card;
}

void SectionCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const CachedSectionCard* card = cardFor(index.row(), painter->device()->devicePixelRatioF());
    if (!card) return;
    static const CardStyle style = cardStyle();
    painter->save();
    const QRect cardRect = option.rect.adjusted(theme::grid, 0, -theme::grid, 0);
    card->card.paint(*painter, cardRect, style);
    if (option.state & QStyle::State_HasFocus)
        SectionCard::paintFocusMark(*painter, cardRect, style);
    // Where the section came from, when the list holds more than one source.
    const QString source = index.data(SectionListModel::SourceRole).toString();
    if (!source.isEmpty()) {
        painter->setFont(style.subtitleFont);
        painter->setPen(style.secondaryColor);
        const int inset = style.margin + style.padding;
        painter->drawText(cardRect.adjusted(inset, inset, -inset, -inset),
                          Qt::AlignRight | Qt::AlignBottom, source);
    }
    painter->restore();
}

}  // namespace quavin
