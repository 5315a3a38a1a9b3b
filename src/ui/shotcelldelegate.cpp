/*
 * Paints the shot table's cells and supplies their editors. Each cell is drawn as usual, then
 * marked with small corner triangles: top-right when the model flags the cell as corrected,
 * top-left when it carries a hint. The type column is edited with a four-item combo box. Other
 * editable columns get a line edit that runs checkValue on each keystroke, turns red on refusal
 * and emits refusalShown with the reason. Both editors commit through the model's setData.
 */
#include "shotcelldelegate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "correctionvalue.h"
#include "sectionviewtable.h"

namespace quavin {
namespace {

const QColor kCorrectedMark(0x19, 0x76, 0xD2);
const QColor kHintMark(0xEF, 0x6C, 0x00);

void paintCorner(QPainter& painter, const QRect& cell, const QColor& colour, bool topLeft) {
    // Each mark is a right triangle whose two legs are 7 pixels long.
    constexpr int kSide = 7;
    QPainterPath corner;
    if (topLeft) {
        corner.moveTo(cell.topLeft());
        corner.lineTo(cell.topLeft() + QPoint(kSide, 0));
        corner.lineTo(cell.topLeft() + QPoint(0, kSide));
    } else {
        // QRect::topRight() lies one pixel left of the cell's right edge, so one pixel is added to
        // put the triangle flush with that edge.
        const QPoint topRight = cell.topRight() + QPoint(1, 0);
        corner.moveTo(topRight);
        corner.lineTo(topRight - QPoint(kSide, 0));
        corner.lineTo(topRight + QPoint(0, kSide));
    }
    corner.closeSubpath();
    painter.fillPath(corner, colour);
}

}  // namespace

ShotCellDelegate::ShotCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ShotCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The base cell is painted first so the marks land on top of its background and text.
    QStyledItemDelegate::paint(painter, option, index);
    const bool corrected = index.data(SectionShotTable::CorrectedRole).toBool();
    // A cell counts as hinted when its hint text is non-empty.
    const bool hinted = !index.data(SectionShotTable::HintRole).toString().isEmpty();
    if (!corrected && !hinted) return;
    // Antialiasing is turned on only for the marks; save() and restore() hand the view's painter
    // back unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // On the selected row's blue a blue mark would vanish.
    const bool selected = option.state & QStyle::State_Selected;
    // Both marks can appear on one cell because they occupy opposite corners.
    if (corrected) paintCorner(*painter, option.rect, selected ? Qt::white : kCorrectedMark, false);
    if (hinted)
        paintCorner(*painter, option.rect, selected ? QColor(0xFF, 0xCC, 0x80) : kHintMark, true);
    painter->restore();
}

QWidget* ShotCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // A column with no shot field gets no editor, so it cannot be edited.
    const auto field = SectionShotTable::fieldOf(index.column());
    if (!field) return nullptr;
    if (*field == ShotField::Type) {
        auto* choice = new QComboBox(parent);
        choice->setObjectName(QStringLiteral("shotTypeEditor"));
        choice->addItems({QStringLiteral("CSA"), QStringLiteral("CSB"), QStringLiteral("STD"),
                          QStringLiteral("EOC")});
        return choice;
    }
    // The base class may return an editor that is not a QLineEdit; in that case a plain line edit
    // is made instead.
    auto* line = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
    if (!line) line = new QLineEdit(parent);
    line->setObjectName(QStringLiteral("shotCellEditor"));
    const ShotField checked = *field;
    // textEdited fires only for the user's typing, so loading the value in setEditorData does not
    // run the check. The signal is emitted on every edit, accepted ones included.
    connect(line, &QLineEdit::textEdited, this, [this, line, checked](const QString& text) {
        const ValueCheck check = checkValue(checked, text.toStdString());
        const QString reason = QString::fromStdString(check.reason);
        line->setStyleSheet(check.accepted()
                                ? QString()
                                : QStringLiteral("QLineEdit { border: 2px solid #D32F2F; "
                                                 "background: #FFEBEE; }"));
        line->setToolTip(reason);
        line->setProperty("refusal", reason);
        emit refusalShown(reason);
    });
    return line;
}

void ShotCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        // On this non-editable combo, text that matches none of the four types leaves the current
        // item unchanged, which is CSA for a new editor.
        choice->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ShotCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (auto* choice = qobject_cast<QComboBox*>(editor)) {
        // The chosen type is written as plain text in the edit role.
        model->setData(index, choice->currentText(), Qt::EditRole);
        return;
    }
    // A refused value reaches the model too: the model refuses it again and
    // says why, and nothing is stored.
    QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace quavin
