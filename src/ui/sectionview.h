// The page of one section: its plan or its extended elevation (a toolbar
// switches, zooms, fits and exports the drawing shown as SVG or PNG), the
// summary line and the table of every shot. Esc or Back leaves it (closed()).
// The page keeps its own copy of the section as downloaded, so a new download
// does not pull it away from under the user; it shows it with the caver's
// corrections, which are made in the shot table (cells, its context menu and
// keys) and the Edit menu, and follows every correction, undo and redo.
// Its layout is in sectionview.cpp, the shot-table editor in
// sectionviewedit.cpp, the drawing's export in sectionviewexport.cpp.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

#include "correctedsection.h"
#include "qtsavedialog.h"
#include "section.h"
#include "sectionprojection.h"
#include "sectionviewtable.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quavin {

class MyHomePageState;
class SaveDialog;
class SectionCanvas;
class SectionShotTable;
class ShotCellDelegate;
class WindowMemory;

class SectionView : public QWidget {
    Q_OBJECT

public:
    enum class ImageFormat { Svg, Png };

    explicit SectionView(MyHomePageState& state, QWidget* parent = nullptr);
    ~SectionView() override;

    // Shows `section` (copied, as downloaded) with its corrections, in plan, fitted.
    void showSection(const Section& section);
    // The section as downloaded, and as shown (corrected, up to a split).
    const Section& section() const { return section_; }
    const Section& shownSection() const { return parts().front().section; }
    const std::vector<CorrectedSection>& parts() const;
    const SectionProjection& projection() const { return projection_; }
    SectionShotTable* shotTable() const { return table_; }
    QTableView* shotTableView() const { return tableView_; }

    // The window's Undo and Redo, listed first in the page's Edit menu.
    void addUndoActions(QAction* undo, QAction* redo);

    // Corrections of the shot of table row `row` (the table's context menu
    // and keys); each says in the page's line why when it is refused.
    void deleteOrRestoreShot(int row);
    void reverseShot(int row);
    void insertShotAfter(int row);
    void revertCell(int row, int column);
    void revertShot(int row);
    void revertSection();
    // These ask in a dialog first (objectName renameDialog, splitDialog,
    // stationNoteDialog); the answer is applied as the others are.
    void askRename();
    void askSplit(int row);
    void askStationNote(int row);
    // Applies one correction to the section shown; false, with the reason in
    // the page's line, when it is refused.
    bool applyCorrection(Correction correction);

    SectionCanvas* plan() const { return plan_; }
    SectionCanvas* profile() const { return profile_; }
    SectionCanvas* currentDrawing() const;
    void showPlan();
    void showProfile();

    // Where exports ask for their path; the page's own file dialog by default.
    void setSaveDialog(SaveDialog& dialog) { dialog_ = &dialog; }
    // Where the page's own dialog finds and keeps the last drawings folder.
    void setMemory(WindowMemory* memory) { ownDialog_.setMemory(memory); }
    // Asks for a path, writes the drawing shown and reports the outcome in the
    // state's message bar. Never throws.
    QCoro::Task<> exportDrawing(ImageFormat format);

    // The drawing as a file: SVG text, or PNG at twice its on-screen size;
    // `heading` (the section's name and date) leads its caption.
    static QByteArray drawingSvg(const SectionCanvas& canvas, const QString& title,
                                 const QString& heading);
    static QByteArray drawingPng(const SectionCanvas& canvas, const QString& heading);
    // "Section ABC, 2020-03-15 10:30": what a drawing saved on its own shows.
    QString drawingHeading() const;

    // The menu of the station at `at` in the drawing, popped up there;
    // nothing when no station is near.
    QMenu* stationMenu(SectionCanvas& canvas, QPoint at);

signals:
    void closed();
    // "Join to a station of another section..." was chosen for station `number`.
    void joinStationRequested(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The layout (sectionview.cpp).
    QWidget* buildToolbar();
    QWidget* buildSummary();
    void showLatestMessage();
    void fillSummary();
    void applyParts(SectionShotTable::SharedParts parts);
    // The drawing's export (sectionviewexport.cpp).
    QWidget* buildExportButton(QWidget* toolbar);
    QString drawingName() const;
    // The shot-table editor (sectionviewedit.cpp).
    QWidget* buildEditButton(QWidget* toolbar);
    void buildTable();
    void showTableMenu(const QPoint& at);
    // Shows the corrections as they are now, when they changed since last shown.
    void followCorrections();
    // Opens the length editor of the shot just inserted once it shows.
    void editInserted();
    std::vector<std::vector<TableHint>> tableHints() const;
    void showEditLine(const QString& text, bool error);
    void showRefusal(const QModelIndex& cell, const QString& reason);
    int currentRow() const;

    MyHomePageState& state_;
    QtSaveDialog ownDialog_;
    SaveDialog* dialog_ = nullptr;
    Section section_;
    uint64_t shownCorrections_ = 0;
    std::optional<ShotKey> editWhenShown_;
    SectionProjection projection_;
    QLabel* editLine_ = nullptr;
    QMenu* editMenu_ = nullptr;
    ShotCellDelegate* cellDelegate_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* shots_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* horizontal_ = nullptr;
    QLabel* depth_ = nullptr;
    QLabel* direction_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* hintCount_ = nullptr;
    QLabel* message_ = nullptr;
    quint64 shownMessage_ = 0;
    QPushButton* planButton_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    QSplitter* split_ = nullptr;
    bool userSplit_ = false;
    QStackedWidget* drawings_ = nullptr;
    SectionCanvas* plan_ = nullptr;
    SectionCanvas* profile_ = nullptr;
    SectionShotTable* table_ = nullptr;
    QTableView* tableView_ = nullptr;
};

}  // namespace quavin
