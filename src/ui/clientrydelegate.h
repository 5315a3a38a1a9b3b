// Paints one CLI log entry as a card holding its text, word-wrapped over as
// many lines as it needs, as a console reads: answers in a fixed-width font,
// commands after a prompt mark in the accent colour, errors in the error colour. Row heights are
// measured once per row and width, so a long log lays out without measuring every entry again.
#pragma once

#include <QStyledItemDelegate>
#include <vector>

namespace quavin {

class CliEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Kind { Command, Answer, Error };
    // The kind of an entry, told from its text (the log keeps texts only):
    // "Error..." lines, the one-line echo of a command, everything else an answer.
    static Kind kindOf(const QString& entry);

    explicit CliEntryDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QRect textRect(const QRect& row) const;

    QFont font_;
    QFont commandFont_;
    mutable int measuredWidth_ = -1;
    mutable std::vector<int> heights_;  // per row at measuredWidth_; 0: not measured
};

}  // namespace quavin
