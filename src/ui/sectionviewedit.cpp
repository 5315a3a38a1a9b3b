// The section page's shot-table editor: the table and its cells, keys and
// context menu, the Edit menu with the window's Undo and Redo, and every
// correction made from them (delete, restore, reverse, insert, revert,
// rename, split, station notes), each refusal said in the page's edit line.
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <optional>

#include "correctionvalue.h"
#include "drawingtoolbar.h"
#include "myhomepagestate.h"
#include "sectionview.h"
#include "sectionviewtable.h"
#include "shotcelldelegate.h"
#include "surveyhints.h"
#include "theme.h"

namespace quavin {

// The section page's shot-table editor: buildTable joins a SectionShotTable model to a QTableView,
// its cell delegate, a context menu and three table shortcuts, and buildEditButton and
// addUndoActions assemble the Edit menu. Every change is built as a Correction and handed to
// state_.correct with section_; a returned reason is a refusal shown in the page's edit line, and
// nothing returned means it was stored. followCorrections rebuilds the table when the corrections'
// generation differs from the one shown, keeps the scroll position, then lets editInserted open
// the length cell of a shot inserted earlier. Rename, split and station-note questions open
// without blocking and apply their answer as one more correction. tableHints places each part's
// survey hints on table rows and cells.
void SectionView::buildTable() {
    table_ = new SectionShotTable(this);
    // The table's editor returns a reason when the value is refused and nothing when it was
    // stored; a row with no shot is refused with a fixed message.
    table_->setEditor([this](int row, ShotField field, QString text) -> std::optional<QString> {
        const CorrectedShot* shot = table_->shotAt(row);
        if (!shot) return QStringLiteral("the table has no such shot");
        Correction correction;
        correction.kind = Correction::Kind::SetValue;
        correction.shot = shot->key;
        correction.field = field;
        correction.value = text.toStdString();
        // A value from correct is the refusal reason and goes back to the table unchanged.
        auto refused = state_.correct(section_, std::move(correction));
        if (refused) return refused;
        // Stored, but a check reading moves no leg: say so rather than let the
        // caver look for a change in the drawing.
        if (const std::string_view check = checkReadingNote(field); !check.empty()) {
            showEditLine(
                QStringLiteral("Corrected %1, %2: the drawing and the survey files do "
                               "not change.")
                    .arg(QString::fromUtf8(fieldName(field).data(),
                                           static_cast<qsizetype>(fieldName(field).size())),
                         QString::fromUtf8(check.data(), static_cast<qsizetype>(check.size()))),
                false);
        } else {
            // A plain value correction clears the line, so an earlier refusal or note does not
            // linger after a later success.
            editLine_->hide();
        }
        // Nothing was refused by this point, so the table is told the value was stored.
        return refused;
    });
    // Refusals raised by the model are shown with their column name and a tooltip at the cell.
    connect(table_, &SectionShotTable::refused, this, &SectionView::showRefusal);

    tableView_ = new QTableView(this);
    tableView_->setObjectName(QStringLiteral("shotTable"));
    tableView_->setModel(table_);
    cellDelegate_ = new ShotCellDelegate(tableView_);
    tableView_->setItemDelegate(cellDelegate_);
    // The delegate clears the line with an empty reason and shows any other reason as an error.
    connect(cellDelegate_, &ShotCellDelegate::refusalShown, this, [this](const QString& reason) {
        if (reason.isEmpty()) {
            editLine_->hide();
        } else {
            showEditLine(reason, true);
        }
    });
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(24);
    // Columns fit their contents when a section opens, from its first rows;
    // fitted again at every edit, a 5,000-shot table would measure every row.
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // When columns are sized to contents, only 200 rows are measured, so opening a long section
    // stays quick.
    tableView_->horizontalHeader()->setResizeContentsPrecision(200);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    // Whole-row single selection keeps one current row, which the shortcuts and the context menu
    // act on.
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setAlternatingRowColors(true);
    tableView_->setWordWrap(false);
    tableView_->setFont(theme::font(9));
    // A click gives the table the keys (Delete, Insert, F2); the page's zoom
    // and back shortcuts still win over a type-ahead search.
    tableView_->setFocusPolicy(Qt::ClickFocus);
    // Editing starts on a double-click, on the platform's edit key (F2) or on a click in a cell
    // that is already selected.
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
    tableView_->setMinimumHeight(120);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QTableView::customContextMenuRequested, this, &SectionView::showTableMenu);
    // A cell that cannot be edited says why, rather than doing nothing.
    connect(tableView_, &QTableView::doubleClicked, this, [this] {
        if (!state_.corrections.available()) {
            showEditLine(QString::fromStdString(state_.corrections.unavailableReason()), false);
        }
    });

    // Each shortcut belongs to the table view with a widget context, so it fires only while the
    // table has focus, and it gets an object name.
    const auto key = [this](QKeySequence keys, const QString& name, auto action) {
        auto* s = new QShortcut(keys, tableView_);
        s->setObjectName(name);
        s->setContext(Qt::WidgetShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    // With no current cell, currentRow gives -1; deleteOrRestoreShot ignores a row without a shot.
    key(QKeySequence::Delete, QStringLiteral("shortcut.deleteShot"),
        [this] { deleteOrRestoreShot(currentRow()); });
    // A row of -1 is handled by insertShotAfter as an insert with no shot before it.
    key(QKeySequence(Qt::Key_Insert), QStringLiteral("shortcut.insertShot"),
        [this] { insertShotAfter(currentRow()); });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("shortcut.reverseShot"),
        [this] { reverseShot(currentRow()); });
}

// The menu is kept in editMenu_ so that addUndoActions can place the window's Undo and Redo above
// Rename and Revert.
QWidget* SectionView::buildEditButton(QWidget* toolbar) {
    QToolButton* button =
        menuButton(QStringLiteral("Edit \u25BE"), QStringLiteral("editMenuButton"),
                   QStringLiteral("Undo, redo, rename or revert the section"), toolbar);
    editMenu_ = new QMenu(button);
    editMenu_->setObjectName(QStringLiteral("editMenu"));
    QAction* rename = editMenu_->addAction(QStringLiteral("Rename the section\u2026"));
    rename->setObjectName(QStringLiteral("renameSection"));
    connect(rename, &QAction::triggered, this, &SectionView::askRename);
    QAction* revert = editMenu_->addAction(QStringLiteral("Revert the whole section"));
    revert->setObjectName(QStringLiteral("revertSection"));
    connect(revert, &QAction::triggered, this, &SectionView::revertSection);
    button->setMenu(editMenu_);
    return button;
}

void SectionView::addUndoActions(QAction* undo, QAction* redo) {
    // Both actions and a separator go before the first item, so the menu reads Undo, Redo,
    // separator, Rename, Revert; on an empty menu value(0) gives null and each is appended.
    QAction* first = editMenu_->actions().value(0);
    editMenu_->insertAction(first, undo);
    editMenu_->insertAction(first, redo);
    editMenu_->insertSeparator(first);
}

// -1 when the table has no current cell.
int SectionView::currentRow() const {
    return tableView_->currentIndex().isValid() ? tableView_->currentIndex().row() : -1;
}

void SectionView::followCorrections() {
    // Returns at once when the corrections shown are already current or the section has no shots
    // to show.
    if (state_.corrections.generation() == shownCorrections_ || section_.shots.empty()) return;
    // A shot inserted or its insert undone resets the table's rows: the caver
    // stays where they were in a long table.
    const int scrolled = tableView_->verticalScrollBar()->value();
    applyParts(state_.corrections.correctedShared(section_));
    tableView_->verticalScrollBar()->setValue(scrolled);
    // After the rows are rebuilt, a shot inserted earlier may now have its row, so its length cell
    // can be opened.
    editInserted();
}

namespace {

// The cells a hint is about: both readings that disagree, the leg, or (for
// the section's own) the first station.
std::vector<std::optional<ShotField>> hintedFields(SurveyHint::Kind kind) {
    // A hint with no field, as for a depth change against the pitches, marks the row rather than a
    // cell.
    switch (kind) {
        case SurveyHint::Kind::HeadingsDisagree:
            return {ShotField::HeadingIn, ShotField::HeadingOut};
        case SurveyHint::Kind::PitchesDisagree:
            return {ShotField::PitchIn, ShotField::PitchOut};
        case SurveyHint::Kind::DepthsDisagree:
            return {ShotField::DepthOut};
        case SurveyHint::Kind::LongLeg:
            return {ShotField::Length};
        case SurveyHint::Kind::DepthChangeVsPitches:
            return {std::nullopt};
    }
    // Reached only for a value outside the listed kinds, which is treated like a hint about the
    // whole row.
    return {std::nullopt};
}

}  // namespace

// A hint's shot counts only live shots in its part, so deleted rows are skipped when building each
// part's row list; for example, with part rows 0, 1, 2 and row 1 deleted, the list is {0, 2} and a
// hint on shot 1 lands on row 2.
std::vector<std::vector<TableHint>> SectionView::tableHints() const {
    std::vector<std::vector<TableHint>> hints;
    // Table rows of each part's live shots, in order.
    std::vector<std::vector<std::size_t>> rowsOfPart(parts().size());
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->shotAt(row)->deleted) continue;
        rowsOfPart[static_cast<std::size_t>(table_->partOf(row))].push_back(
            static_cast<std::size_t>(row));
    }
    for (std::size_t p = 0; p < parts().size(); ++p) {
        const auto& rows = rowsOfPart[p];
        for (const SurveyHint& hint : surveyHints(parts()[p].section)) {
            // A hint without a shot is placed on the part's first live shot.
            const std::size_t shot = hint.shot.value_or(0);
            // A hint past the part's live shots is dropped.
            if (shot >= rows.size()) continue;
            // Sized to the whole table when the first hint lands; with no hints the result stays
            // empty, and later calls keep entries already added.
            hints.resize(static_cast<std::size_t>(table_->rowCount()));
            for (const auto& field : hintedFields(hint.kind)) {
                hints[rows[shot]].push_back({field, QString::fromStdString(hint.reason)});
            }
        }
    }
    return hints;
}

// Two fixed styles: one for errors and one for notes that are not refusals.
void SectionView::showEditLine(const QString& text, bool error) {
    editLine_->setStyleSheet(
        error ? QStringLiteral("background: #FDECEA; color: #B71C1C; padding: 6px 16px;")
              : QStringLiteral("background: #FFF8E1; color: #5D4037; padding: 6px 16px;"));
    editLine_->setText(text);
    editLine_->show();
}

// The column's heading leads the message in the edit line; the tooltip sits at the cell's
// bottom-left and goes when the mouse leaves the cell.
void SectionView::showRefusal(const QModelIndex& cell, const QString& reason) {
    const QString column =
        table_->headerData(cell.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    const QString text = QStringLiteral("Not changed: ") + reason;
    showEditLine(column + QStringLiteral(": ") + text, true);
    const QRect rect = tableView_->visualRect(cell);
    QToolTip::showText(tableView_->viewport()->mapToGlobal(rect.bottomLeft()), text,
                       tableView_->viewport(), rect);
}

// Returns whether the correction was stored: a refusal is shown and gives false, and a success
// hides the line.
bool SectionView::applyCorrection(Correction correction) {
    if (const auto reason = state_.correct(section_, std::move(correction))) {
        showEditLine(QStringLiteral("Not changed: ") + *reason, true);
        return false;
    }
    editLine_->hide();
    return true;
}

namespace {

// Only the kind and the shot's key are set; the field and value keep their defaults for the caller
// to fill.
Correction onShot(Correction::Kind kind, const CorrectedShot& shot) {
    Correction correction;
    correction.kind = kind;
    correction.shot = shot.key;
    return correction;
}

}  // namespace

// One key toggles the shot: a deleted shot is restored and a live one deleted.
void SectionView::deleteOrRestoreShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (!shot) return;
    applyCorrection(onShot(
        shot->deleted ? Correction::Kind::RestoreShot : Correction::Kind::DeleteShot, *shot));
}

void SectionView::reverseShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (shot) applyCorrection(onShot(Correction::Kind::ReverseShot, *shot));
}

void SectionView::insertShotAfter(int row) {
    const CorrectedShot* after = table_->shotAt(row);
    // A row that names no shot does nothing; a negative row goes on with no shot before it.
    if (!after && row >= 0) return;
    // A new shot starts at the depth where the one before it ends, so the
    // line does not jump before its readings are typed.
    Shot typed;
    // For example, after a shot ending at depth 12.5 the new one reads 12.5 in and out, a zero
    // change in depth.
    if (after) typed.depthIn = typed.depthOut = after->shot.depthOut;
    Correction correction;
    correction.kind = Correction::Kind::InsertShot;
    // Without a previous shot the key is asked for after -1.
    correction.shot = insertedKeyAfter(parts(), after ? after->key.downloaded : -1);
    correction.value = shotFieldsText(typed);
    // Its length is ready to be typed once the library has the shot.
    editWhenShown_ = correction.shot;
    if (!applyCorrection(std::move(correction))) {
        editWhenShown_.reset();
        return;
    }
    // Opens the length cell now if the row is already there; otherwise followCorrections tries
    // again after the table is rebuilt.
    editInserted();
}

// Looks for the awaited key among the rows; once found, the key is cleared so the cell opens only
// once, and the Length cell becomes current and is edited. If it is not found, the key waits for
// the next rebuild.
void SectionView::editInserted() {
    if (!editWhenShown_) return;
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->shotAt(r)->key != *editWhenShown_) continue;
        editWhenShown_.reset();
        const QModelIndex length = table_->index(r, SectionShotTable::Length);
        tableView_->setCurrentIndex(length);
        tableView_->edit(length);
        break;
    }
}

void SectionView::revertCell(int row, int column) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto field = SectionShotTable::fieldOf(column);
    // Columns with no shot field, and rows with no shot, do nothing.
    if (!shot || !field) return;
    Correction correction = onShot(Correction::Kind::RevertValue, *shot);
    correction.field = *field;
    applyCorrection(std::move(correction));
}

void SectionView::revertShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (shot) applyCorrection(onShot(Correction::Kind::RevertShot, *shot));
}

void SectionView::revertSection() {
    // Whole-section corrections are keyed by the first shot of the first part, so an empty section
    // has nothing to revert.
    if (section_.shots.empty()) return;
    Correction correction;
    correction.kind = Correction::Kind::RevertSection;
    correction.shot = parts().front().shots.front().key;
    applyCorrection(std::move(correction));
}

namespace {

// A one-line question in a dialog of the page's own (open(), never exec()).
QInputDialog* askLine(QWidget* parent, const QString& name, const QString& title,
                      const QString& label, const QString& text) {
    auto* dialog = new QInputDialog(parent);
    dialog->setObjectName(name);
    // Deleted on close, so repeated questions do not gather hidden dialogs.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    return dialog;
}

// Opens the dialog; its answer becomes the correction's value, applied as
// the others are.
void applyAnswer(SectionView& page, QInputDialog* dialog, Correction correction) {
    // Only an accepted answer applies; cancelling does nothing. The correction is copied into the
    // lambda, and the page as context ends the connection with it.
    QObject::connect(dialog, &QInputDialog::textValueSelected, &page,
                     [&page, correction](const QString& text) {
                         Correction answered = correction;
                         answered.value = text.toStdString();
                         page.applyCorrection(std::move(answered));
                     });
    // open() shows the dialog modally and returns at once; the answer arrives through the signal.
    dialog->open();
}

}  // namespace

// The dialog is prefilled with the section's shown name; an empty section asks nothing.
void SectionView::askRename() {
    if (section_.shots.empty()) return;
    const Section& shown = shownSection();
    auto* dialog =
        askLine(this, QStringLiteral("renameDialog"), QStringLiteral("Rename the section"),
                QStringLiteral("New name of section %1:").arg(QString::fromStdString(shown.name)),
                QString::fromStdString(shown.name));
    Correction correction;
    correction.kind = Correction::Kind::RenameSection;
    correction.shot = parts().front().shots.front().key;
    applyAnswer(*this, dialog, std::move(correction));
}

void SectionView::askSplit(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto station = table_->stationOf(row);
    if (!shot || !station) return;
    // The suggested name is the shown name with "-2" added, for example Main becomes Main-2.
    const QString suggested = QString::fromStdString(shownSection().name) + QStringLiteral("-2");
    auto* dialog =
        askLine(this, QStringLiteral("splitDialog"), QStringLiteral("Split the section"),
                QStringLiteral("The shots from station %1 on become a section of their own, named:")
                    .arg(*station),
                suggested);
    Correction correction;
    correction.kind = Correction::Kind::SplitSection;
    correction.shot = shot->key;
    correction.station = *station;
    applyAnswer(*this, dialog, std::move(correction));
}

void SectionView::askStationNote(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto station = table_->stationOf(row);
    if (!shot || !station) return;
    // A station beyond the part's notes has no note yet, so the dialog starts empty.
    const CorrectedSection& part = parts()[static_cast<std::size_t>(table_->partOf(row))];
    const std::size_t at = static_cast<std::size_t>(*station);
    const QString current =
        at < part.stationNotes.size() ? QString::fromStdString(part.stationNotes[at]) : QString();
    auto* dialog = askLine(
        this, QStringLiteral("stationNoteDialog"), QStringLiteral("Station note"),
        QStringLiteral("Note for station %1. A lead to come back to starts with its grade, "
                       "A: (most promising), B: or C:, e.g. \u201cB: low crawl, draughting\u201d; "
                       "anything else is a free note. Empty removes the note.")
            .arg(*station),
        current);
    Correction correction;
    correction.kind = Correction::Kind::StationNote;
    correction.shot = shot->key;
    applyAnswer(*this, dialog, std::move(correction));
}

// A click outside any shot opens no menu; otherwise the clicked cell becomes current, so the menu
// and the shortcuts shown beside its items act on the same row.
void SectionView::showTableMenu(const QPoint& at) {
    const QModelIndex cell = tableView_->indexAt(at);
    const CorrectedShot* shot = table_->shotAt(cell.row());
    if (!shot) return;
    const int row = cell.row();
    const int column = cell.column();
    tableView_->setCurrentIndex(cell);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shotMenu"));
    // Deleted when closed, and popup does not block, so each click builds a fresh menu with its
    // row and column captured.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString& text, const QString& name, auto action,
                         bool enabled = true) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    add(shot->deleted ? QStringLiteral("Restore this shot") : QStringLiteral("Delete this shot"),
        QStringLiteral("deleteShot"), [this, row] { deleteOrRestoreShot(row); })
        ->setShortcut(QKeySequence::Delete);
    // Reversing is offered only for a shot that is not deleted.
    add(
        QStringLiteral("Reverse this shot (from and to swap)"), QStringLiteral("reverseShot"),
        [this, row] { reverseShot(row); }, !shot->deleted)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    add(QStringLiteral("Insert a shot after this one"), QStringLiteral("insertShot"), [this, row] {
        insertShotAfter(row);
    })->setShortcut(QKeySequence(Qt::Key_Insert));
    menu->addSeparator();
    const auto station = table_->stationOf(row);
    const QString stationText = station ? QString::number(*station) : QString();
    add(
        QStringLiteral("Note for station %1\u2026").arg(stationText), QStringLiteral("stationNote"),
        [this, row] { askStationNote(row); }, station.has_value());
    // Splitting needs a station after the first, since at station 0 every shot would move.
    add(
        QStringLiteral("Split the section at station %1\u2026").arg(stationText),
        QStringLiteral("splitSection"), [this, row] { askSplit(row); },
        station.has_value() && *station > 0);
    menu->addSeparator();
    const auto field = SectionShotTable::fieldOf(column);
    // A cell can be reverted when its field is corrected, or when it is the note cell and the shot
    // has a note.
    add(
        QStringLiteral("Revert this cell to the reading"), QStringLiteral("revertCell"),
        [this, row, column] { revertCell(row, column); },
        field && (shot->corrected(*field) || (*field == ShotField::Note && !shot->note.empty())));
    add(
        QStringLiteral("Revert this shot"), QStringLiteral("revertShot"),
        [this, row] { revertShot(row); }, shot->changed() || shot->reversed || !shot->note.empty());
    // The section can be reverted when it has been split into several parts or its first part
    // changed.
    add(
        QStringLiteral("Revert the whole section"), QStringLiteral("revertSectionHere"),
        [this] { revertSection(); }, parts().size() > 1 || parts().front().changed());
    menu->addSeparator();
    add(QStringLiteral("Rename the section\u2026"), QStringLiteral("renameSectionHere"),
        [this] { askRename(); });
    menu->popup(tableView_->viewport()->mapToGlobal(at));
}

}  // namespace quavin
