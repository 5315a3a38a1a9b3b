// The Library tab: every section the library keeps, grouped by instrument and
// by day, newest first, with a filter line; the chosen sections open in the
// Data tab (cards, section page, exports: as from a download) or are exported
// at once. There with or without the instrument. It reads the library when
// first shown and again after each download the library keeps.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "surveyformat.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace quavin {

class LibraryKeeper;
class LibraryModel;
class MessageBar;
class MyHomePageState;

class LibraryTab : public QWidget {
    Q_OBJECT

public:
    LibraryTab(MyHomePageState& state, LibraryKeeper& keeper, QWidget* parent = nullptr);

    // Reads the library again on its worker (creates nothing when there is
    // no file yet); contentsRead() follows. Done by itself whenever the
    // library's generation moves while the tab is shown (else when shown).
    void reload();
    // A read of the list is under way.
    bool loading() const { return loading_; }
    // Whether the library held sections when last read or counted; counted
    // once at construction, cheaply, so the window knows whether to offer the
    // tab without an instrument.
    bool hasSections() const { return hasSections_; }
    // The chosen sections into the Data tab, read on the library's worker;
    // false when none could be read.
    QCoro::Task<bool> openSelected();
    QCoro::Task<> exportSelected(SurveyFormat format);
    // A new cave of the chosen sections (with `wholeTrips`, every section of
    // their days and instruments); the message bar says how it went. 0 when refused.
    QCoro::Task<int64_t> makeCaveFromSelection(QString name, bool wholeTrips);
    // The chosen sections (or their whole trips) added to a cave.
    QCoro::Task<bool> addSelectionToCave(int64_t caveId, QString caveName, bool wholeTrips);
    // Offers the caves as the list read them (read with it, on the worker).
    QMenu* caveMenu() const { return caveMenu_; }
    // Asks (a question naming the downloads and the sections that would go,
    // read on the library's worker) before removing the downloads that
    // brought the chosen sections.
    QCoro::Task<> askRemoveSelectedDownloads();
    // Removes the downloads; a section goes only when no other download has
    // it, and never while it is in a cave or has corrections (the message bar
    // says why). Reads the library again. False when any was refused.
    QCoro::Task<bool> removeDownloads(std::vector<int64_t> downloadIds);

    QTreeView* tree() const { return tree_; }
    LibraryModel& model() const { return *model_; }
    QLineEdit* filter() const { return filter_; }
    QCheckBox* keepSwitch() const { return keep_; }

signals:
    // Sections were put in the Data tab: the window shows it.
    void openedInDataTab();
    // The "keep downloads in the library" switch changed, for the settings.
    void keepChanged(bool keep);
    // A cave was made or given sections here: the window shows it.
    void caveChanged(int64_t caveId);
    // The list (or the count of downloads) was read from the library.
    void contentsRead();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> readLibrary();
    QCoro::Task<> countDownloads();
    void updateButtons();
    void fillCaveMenu();
    void askCaveName(bool wholeTrips);
    std::vector<int64_t> chosenIds() const;

    MyHomePageState& state_;
    LibraryKeeper& keeper_;
    LibraryModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    MessageBar* message_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* export_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QPushButton* cave_ = nullptr;
    QPushButton* remove_ = nullptr;
    QMenu* caveMenu_ = nullptr;
    bool stale_ = true;
    bool loading_ = false;
    bool readAgain_ = false;
    bool hasSections_ = false;
    std::size_t downloads_ = 0;
    // The caves (id, name) as last read with the list, for the CAVE menu.
    std::vector<std::pair<int64_t, QString>> caves_;
};

}  // namespace quavin
