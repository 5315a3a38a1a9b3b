// The Library tab: every section the library keeps, grouped by instrument and
// by day, newest first, with a filter line; the chosen sections open in the
// Data tab (cards, section page, exports: as from a download) or are exported
// at once. There with or without the instrument. It reads the library when
// first shown and again after each download the library keeps.
#pragma once

#include <QWidget>
#include <optional>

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
class MyHomePageState;

class LibraryTab : public QWidget {
    Q_OBJECT

public:
    LibraryTab(MyHomePageState& state, LibraryKeeper& keeper, QWidget* parent = nullptr);

    // Reads the library again (creates nothing when there is no file yet).
    void reload();
    // Whether the library held sections when last read or counted; counted
    // once at construction, cheaply, so the window knows whether to offer the
    // tab without an instrument.
    bool hasSections() const { return hasSections_; }
    // The chosen sections into the Data tab; false when none could be read.
    bool openSelected();
    void exportSelected(SurveyFormat format);

    QTreeView* tree() const { return tree_; }
    LibraryModel& model() const { return *model_; }
    QLineEdit* filter() const { return filter_; }
    QCheckBox* keepSwitch() const { return keep_; }

signals:
    // Sections were put in the Data tab: the window shows it.
    void openedInDataTab();
    // The "keep downloads in the library" switch changed, for the settings.
    void keepChanged(bool keep);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    std::vector<int64_t> chosenIds() const;

    MyHomePageState& state_;
    LibraryKeeper& keeper_;
    LibraryModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* export_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    bool stale_ = true;
    bool hasSections_ = false;
    std::size_t downloads_ = 0;
};

}  // namespace quavin
