// Paints one section card per row of a SectionListModel. Cards are made only
// for rows being painted and kept in a bounded cache keyed by row; sections
// never change once decoded, so a card stays valid until the list is replaced
// (clearCards()) or the caver's corrections change (followCorrections()): a
// card shows its section corrected. Every row has the same height. A card names the download
// or file its section came from when the list holds more than one.
#pragma once

#include <QCache>
#include <QStyledItemDelegate>

#include <cstdint>

namespace quavin {

class CorrectionBook;
class SectionListModel;
struct Section;
struct CachedSectionCard;

class SectionCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kCacheCards = 256;

    SectionCardDelegate(const SectionListModel& model, QObject* parent = nullptr);
    ~SectionCardDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Drops every card; defined where the card type is complete, or the
    // cache would free them without running their destructors.
    void clearCards();
    // Where the cards find the corrections of their sections.
    void setCorrections(const CorrectionBook* book) { book_ = book; }
    // Drops the cards when the corrections changed since they were made;
    // true when it did.
    bool followCorrections();
    // Cards built since construction (for the benchmark and tests).
    int cardsBuilt() const { return cardsBuilt_; }
    // The section the card of a row shows (corrected), while it is kept.
    const Section* cardSection(int row) const;

private:
    const CachedSectionCard* cardFor(int row, qreal devicePixelRatio) const;

    const SectionListModel& model_;
    mutable QCache<int, CachedSectionCard> cards_;
    mutable int cardsBuilt_ = 0;
    const CorrectionBook* book_ = nullptr;
    uint64_t cardsCorrections_ = 0;
};

}  // namespace quavin
