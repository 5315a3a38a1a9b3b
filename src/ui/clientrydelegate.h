// Paints one CLI log entry as a card holding its text, word-wrapped over as
// many lines as it needs. Row heights are measured once per row and width,
// so a long log lays out without measuring every entry again.
#pragma once

#include <QStyledItemDelegate>
#include <vector>

namespace quavin {

class CliEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CliEntryDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QRect textRect(const QRect& row) const;

    QFont font_;
    mutable int measuredWidth_ = -1;
    mutable std::vector<int> heights_;  // per row at measuredWidth_; 0: not measured
};

}  // namespace quavin
