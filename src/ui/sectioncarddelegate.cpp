#include "sectioncarddelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "sectionlistmodel.h"
#include "theme.h"

namespace quavin {

namespace {

constexpr int kMargin = theme::grid;
constexpr int kPicture = 200;
constexpr int kRowHeight = kPicture + 2 * kMargin + 2 * theme::grid;

}  // namespace

// Until the sketch renderer is wired in, a card is its texts only.
struct CachedSectionCard {
    QString title;
    QString subtitle;
    QString trailing;
};

SectionCardDelegate::SectionCardDelegate(const SectionListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), cards_(kCacheCards) {}

SectionCardDelegate::~SectionCardDelegate() = default;

QSize SectionCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width() > 0 ? option.rect.width() : 600, kRowHeight};
}

const CachedSectionCard* SectionCardDelegate::cardFor(int row, qreal) const {
    if (CachedSectionCard* card = cards_.object(row)) return card;
    const Section* section = model_.sectionAt(row);
    if (!section) return nullptr;
    auto* card = new CachedSectionCard{
        QString::fromStdString(section->name),
        QStringLiteral("#%1").arg(static_cast<qsizetype>(section->shots.size()) - 1),
        QString::fromStdString(section->dateSurvey.formatDate())};
    ++cardsBuilt_;
    cards_.insert(row, card);
    return card;
}

void SectionCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const CachedSectionCard* card = cardFor(index.row(), painter->device()->devicePixelRatioF());
    if (!card) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cardRect = QRectF(option.rect).adjusted(2 * kMargin, kMargin, -2 * kMargin, -kMargin);
    // Soft shadow: two translucent offsets under the card.
    for (int i = 2; i >= 1; --i) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 14 * i));
        painter->drawRoundedRect(cardRect.translated(0, i), 4, 4);
    }
    painter->setBrush(theme::surface());
    painter->drawRoundedRect(cardRect, 4, 4);

    const QRectF picture(cardRect.left() + theme::grid, cardRect.top() + theme::grid, kPicture,
                         kPicture);
    painter->setBrush(QColor(0, 0, 0, 20));
    painter->setPen(QPen(theme::primary(), 0.5));
    painter->drawRect(picture);

    const qreal textLeft = picture.right() + 2 * theme::grid;
    const QRectF texts(textLeft, cardRect.top(), cardRect.right() - textLeft - 2 * theme::grid,
                       cardRect.height());
    painter->setPen(theme::textPrimary());
    painter->setFont(theme::font(13));
    painter->drawText(texts.adjusted(0, 0, 0, -texts.height() / 2), Qt::AlignBottom | Qt::AlignLeft,
                      card->title);
    painter->setPen(theme::textSecondary());
    painter->setFont(theme::font(10));
    painter->drawText(texts.adjusted(0, texts.height() / 2 + 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
                      card->subtitle);
    painter->drawText(texts, Qt::AlignVCenter | Qt::AlignRight, card->trailing);
    painter->restore();
}

}  // namespace quavin
