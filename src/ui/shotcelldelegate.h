// Paints and edits the cells of the shot table: a corrected cell carries a
// blue corner mark, a hint an orange one (besides the model's colours, so a
// mark survives a selected row); the type is chosen from a list, and a value
// is checked as it is typed: a refused one turns the field red and says why
// (tooltip, and refusalShown() for the page's status line).
#pragma once

#include <QStyledItemDelegate>

namespace quavin {

class ShotCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ShotCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

signals:
    // What is wrong with the value being typed; empty once it is acceptable.
    void refusalShown(const QString& reason) const;
};

}  // namespace quavin
