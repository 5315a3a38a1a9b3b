// The Caves tab: the caves of the library by name, with their sections and
// trips; one opens in the cave page (Open, or a double click), a new empty
// one is made by name. Caves are made from sections in the Library tab too.
// Reads the library when shown and after every change (reload()).
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <cstdint>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace quavin {

class LibraryKeeper;
class MessageBar;
class MyHomePageState;

class CavesTab : public QWidget {
    Q_OBJECT

public:
    CavesTab(MyHomePageState& state, LibraryKeeper& keeper, QWidget* parent = nullptr);

    // Reads the caves again on the library's worker (by itself when the
    // library's generation moves while the tab is shown, or when it is next
    // shown if it moved meanwhile).
    void reload();
    bool loading() const { return loading_; }
    // Makes an empty cave on the library's worker; the message bar says how
    // it went. 0 when refused.
    QCoro::Task<int64_t> makeCave(QString name);
    // Asks for a name (a dialog that does not block), then makeCave().
    void askForNewCave();
    QTreeWidget* list() const { return list_; }
    // Puts the window's undo and redo of cave edits in the tab's Edit menu.
    void addUndoActions(QAction* undo, QAction* redo);
    // Where what was done on this tab is said (making a cave, its refusal).
    MessageBar* messageBar() const { return message_; }

signals:
    void openCave(int64_t caveId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openChosen();
    QCoro::Task<> readCaves();
    QCoro::Task<> makeAndOpen(QString name);

    MyHomePageState& state_;
    LibraryKeeper& keeper_;
    QTreeWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_ = nullptr;
    MessageBar* message_ = nullptr;
    QHBoxLayout* toolbarRow_ = nullptr;
    bool loading_ = false;
    bool stale_ = true;
    bool readAgain_ = false;
};

}  // namespace quavin
