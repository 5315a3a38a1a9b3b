// The main window: a blue app bar with the title, version and connection
// status, above either the three tabs or the page that says why no instrument
// is connected (with Retry and "Open a saved download"). Without an instrument
// but with sections listed, the Data tab stays, Settings and CLI disabled.
// Built once; every state update only refreshes the widgets from the state.
// The page stack (body()) takes further pages.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace quavin {

namespace cave {
struct StationRef;
}
class CaveDocument;
class CaveHistory;
class CavesTab;
class CaveView;
class CliTab;
class DataTab;
class InkDropIndicator;
class LibraryKeeper;
class LibraryTab;
class MessageBar;
class MyHomePageState;
struct Section;
class SectionView;
class SettingsTab;
class WindowMemory;

class MyHomePage : public QWidget {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("QUavin Link");

    explicit MyHomePage(MyHomePageState& state, QWidget* parent = nullptr);
    // Shows the state as it is now; cheap and idempotent.
    void refresh();
    // Refreshes at the next turn of the event loop, once however many state
    // updates come before it: a value that an operation stores right after
    // its exchange's last update is then shown too, and a decode that
    // appends thousands of sections costs one refresh.
    void scheduleRefresh();

    // Shown in the title bar and the status line when the instrument is simulated.
    void setDemo(bool demo);
    // Takes the size and place the window had last time (or one that fits the
    // screen), the last export format, and keeps the drawings' last folder.
    void setMemory(WindowMemory& memory);
    // Opens saved downloads as if they had been chosen in the Open dialog.
    void openFiles(const QStringList& paths);
    void showAbout();
    // Adds the Library tab after the others; the window then shows the tabs
    // without an instrument too while the library holds sections.
    // With it, the Caves tab and the cave page (the library keeps the caves).
    LibraryTab* addLibraryTab(LibraryKeeper& keeper);
    // Shows the cave page and opens the cave there (read and processed off the window's thread).
    void openCave(int64_t caveId);
    // The section page's "Join to a station of another section...": finds the
    // section's cave and offers its other stations in the picker.
    void joinFromSection(int station);

    QStackedWidget* body() const { return body_; }
    DataTab* dataTab() const { return dataTab_; }
    SettingsTab* settingsTab() const { return settingsTab_; }
    CliTab* cliTab() const { return cliTab_; }
    LibraryTab* libraryTab() const { return libraryTab_; }
    SectionView* sectionView() const { return sectionView_; }
    CavesTab* cavesTab() const { return cavesTab_; }
    CaveView* caveView() const { return caveView_; }
    CaveDocument* caveDocument() const { return caveDocument_; }
    CaveHistory* caveHistory() const { return caveHistory_; }
    // Undo and redo (Ctrl+Z, Ctrl+Shift+Z, the pages' Edit menus): of cave
    // edits while the cave page or the Caves tab is shown, of the caver's
    // corrections elsewhere; their text names what they would undo or redo.
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }

protected:
    // Closing the window during an exchange cancels it (the port is closed,
    // nothing partial kept) and refuses the ones waiting, so it closes at once.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildAppBar();
    void addCaves(LibraryKeeper& keeper);
    QCoro::Task<> pickJoin(Section section, int station);
    // The library changed: the open cave is read again, or, when it is no
    // longer there (deleted elsewhere, its making undone), its page is left.
    QCoro::Task<> followOpenCave();
    void leaveCavePage();
    // Stores the join; `what` names it in the message ("P04.0 to P03.7").
    QCoro::Task<> joinStations(int64_t caveId, QString caveName, cave::StationRef from,
                               cave::StationRef to, QString what);
    QWidget* buildNotDetectedPage();
    void addShortcuts();
    void addUndoActions();
    void refreshUndoActions();
    // The cave page or the Caves tab is shown: Undo and Redo are the caves'.
    bool cavesInView() const;
    void stepBack(bool undo);
    QString serialText() const;

    MyHomePageState& state_;
    bool refreshPending_ = false;
    QLabel* version_ = nullptr;
    QWidget* connectedStatus_ = nullptr;
    InkDropIndicator* busy_ = nullptr;
    QWidget* busySpace_ = nullptr;
    QLabel* connectedLine_ = nullptr;
    QLabel* serialLine_ = nullptr;
    QLabel* countersLine_ = nullptr;
    QLabel* notDetected_ = nullptr;
    QLabel* linkReason_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* pageReason_ = nullptr;
    MessageBar* pageMessage_ = nullptr;
    bool demo_ = false;
    QStackedWidget* body_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* instruction_ = nullptr;
    DataTab* dataTab_ = nullptr;
    SettingsTab* settingsTab_ = nullptr;
    CliTab* cliTab_ = nullptr;
    LibraryTab* libraryTab_ = nullptr;
    SectionView* sectionView_ = nullptr;
    LibraryKeeper* keeper_ = nullptr;
    CavesTab* cavesTab_ = nullptr;
    CaveDocument* caveDocument_ = nullptr;
    CaveView* caveView_ = nullptr;
    MessageBar* caveMessage_ = nullptr;
    CaveHistory* caveHistory_ = nullptr;
    WindowMemory* memory_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
};

}  // namespace quavin
