// The Data tab: a toolbar with Open DMP on the left and, on the right, Read,
// Save as DMP, Export as XLS and the survey-software exports (the instrument's
// buttons need it connected and idle), a message bar saying how the last open,
// save or export ended, while a download runs a line with its progress and a
// Cancel button, and the list of section cards.
#pragma once

#include <QWidget>
#include <span>

#include "myhomepagestate.h"

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;

namespace quavin {

class MessageBar;
class SectionCardDelegate;
class SectionListModel;

// The export formats as the export menus list them (Data and Library tabs):
// the survey software first, the workbook last.
struct ExportMenuEntry {
    const char* label;  // "Survex (.svx)"
    SurveyFormat format;
};
std::span<const ExportMenuEntry> exportMenuEntries();

class DataTab : public QWidget {
    Q_OBJECT

public:
    explicit DataTab(MyHomePageState& state, QWidget* parent = nullptr);
    // Shows the state's fields; does nothing visible when nothing changed.
    void refresh();

    // The toolbar's operations, for its buttons and the window's shortcuts;
    // each does nothing while an exchange runs or when it cannot run.
    void readData();
    void saveDmp();
    void exportAs(SurveyFormat format);
    void openDmp();
    // Empties the list ("Clear list"); nothing while an exchange runs.
    void clearList();
    // Pops the export menu up under its button, the last format used active.
    void showExportMenu();
    // Marks `format` in the export menu as the one used last.
    void markLastExport(SurveyFormat format);
    // Cancels the running download (the Cancel button, Esc); nothing otherwise.
    void cancelDownload();

    QListView* list() const { return list_; }
    QMenu* exportMenu() const { return exportMenu_; }
    SectionListModel& model() const { return *model_; }
    SectionCardDelegate& delegate() const { return *delegate_; }

signals:
    // A card was clicked, or Enter pressed on it: the window opens its section.
    void sectionOpened(int row);
    // An export was asked for in `format` (the window remembers it).
    void exportChosen(SurveyFormat format);

private:
    MyHomePageState& state_;
    SectionListModel* model_ = nullptr;
    SectionCardDelegate* delegate_ = nullptr;
    QListView* list_ = nullptr;
    MessageBar* message_ = nullptr;
    QToolButton* open_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* read_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* export_ = nullptr;
    QToolButton* exportMore_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QWidget* transfer_ = nullptr;
    QLabel* transferText_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quavin
