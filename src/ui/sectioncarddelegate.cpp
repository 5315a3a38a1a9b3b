/*
 * Builds the section cards a list view paints, on demand, and keeps them in a QCache keyed by row.
 * Each card is inserted with the default cost of 1, so the cache holds at most kCacheCards of
 * them. A card is built from the corrected section when the correction book has corrections for
 * it, otherwise from the downloaded one. followCorrections() compares the book's generation with
 * the one the cache was filled under and empties the cache when the two differ.
 */
#include "sectioncarddelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "correctionbook.h"
#include "sectioncard.h"
#include "sectionlistmodel.h"
#include "theme.h"

namespace quavin {

// A card for one row, with the corrected section it shows when it has
// corrections (the card refers to it, so it lives beside it).
struct CachedSectionCard {
    // corrected is declared before card and so is initialised first; card then refers into the
    // optional, so the order of these two members must stay as it is.
    CachedSectionCard(std::optional<Section> correctedSection, const Section& downloaded,
                      qreal devicePixelRatio)
        : corrected(std::move(correctedSection)),
          card(corrected ? *corrected : downloaded, devicePixelRatio) {}
    std::optional<Section> corrected;
    SectionCard card;
};

namespace {

// Theme colours and fonts replace the CardStyle defaults; radius, margin, padding, shadow and
// focus keep the values CardStyle gives them.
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

const Section* SectionCardDelegate::cardSection(int row) const {
    const CachedSectionCard* card = cards_.object(row);
    return card ? &card->card.section() : nullptr;
}

// The stored generation starts at 0, so a book already past generation 0 clears the cards on the
// first call; later calls with an unchanged generation return false and keep them.
bool SectionCardDelegate::followCorrections() {
    if (!book_ || book_->generation() == cardsCorrections_) return false;
    cardsCorrections_ = book_->generation();
    cards_.clear();
    return true;
}

QSize SectionCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every row alike; the width follows the view, so ask for the least.
    return {1, SectionCard::sizeHint().height()};
}

// A card found in the cache is returned as it is; object() also marks it as recently used, so
// visible rows survive eviction when the 257th card is inserted.
const CachedSectionCard* SectionCardDelegate::cardFor(int row, qreal devicePixelRatio) const {
    if (CachedSectionCard* card = cards_.object(row)) return card;
    const Section* section = model_.sectionAt(row);
    if (!section) return nullptr;
    std::optional<Section> corrected;
    if (book_ && book_->hasCorrections(*section)) {
        // Only the first entry that corrected() returns is drawn.
        corrected = std::move(book_->corrected(*section).front().section);
    }
    auto* card = new CachedSectionCard(std::move(corrected), *section, devicePixelRatio);
    // Counts the builds, so a test can check that repainting a row reuses its cached card.
    ++cardsBuilt_;
    // The cache takes ownership. A cost of 1 never exceeds the limit, so the card just inserted is
    // still valid for the paint that follows.
    cards_.insert(row, card);
    return card;
}

void SectionCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The picture is sized for the device pixel ratio at the time of the first build; a cached
    // card keeps that ratio afterwards.
    const CachedSectionCard* card = cardFor(index.row(), painter->device()->devicePixelRatioF());
    if (!card) return;
    // Built on the first paint and shared by every later paint.
    static const CardStyle style = cardStyle();
    painter->save();
    // Cards are inset by theme::grid on the left and right of the row and keep its full height.
    const QRect cardRect = option.rect.adjusted(theme::grid, 0, -theme::grid, 0);
    card->card.paint(*painter, cardRect, style);
    if (option.state & QStyle::State_HasFocus)
        SectionCard::paintFocusMark(*painter, cardRect, style);
    // Where the section came from, when the list holds more than one source.
    const QString source = index.data(SectionListModel::SourceRole).toString();
    // The source is drawn in the bottom-right corner, inside the card's margin and padding.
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
