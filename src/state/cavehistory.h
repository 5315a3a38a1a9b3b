// The window's side of the cave edits' history: what Undo and Redo would take
// back or make again (read from the library whenever it changed, whoever
// changed it: this window, another, the tool), and the step itself, run on
// the library's worker. The history is the library's (CaveStore::undo), so a
// restart or `quavin cave --undo` sees the same one. QtCore only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

#include "cavestore.h"
#include "usermessage.h"

namespace quavin {

class LibraryService;
class MyHomePageState;

class CaveHistory : public QObject {
    Q_OBJECT

public:
    // Reads the history now and after every change of the library.
    CaveHistory(LibraryService& service, MyHomePageState& state, QObject* parent = nullptr);

    // What undo() and redo() would do, as last read; nothing when none.
    const std::optional<CaveEditStep>& nextUndo() const { return nextUndo_; }
    const std::optional<CaveEditStep>& nextRedo() const { return nextRedo_; }
    // A step or a reading in progress.
    bool busy() const { return stepping_ || reading_; }

    // Undoes (or redoes) the latest cave edit, whichever cave it changed, and
    // says so at `place`: "Undone: join P02.0 = P01.13 in Grotte Rouge.", or
    // why not. Nothing when there is nothing to undo. Never throws.
    QCoro::Task<> step(bool undo, UserMessage::Place place);
    // Reads what Undo and Redo would do again.
    QCoro::Task<> read();

signals:
    // nextUndo() or nextRedo() changed.
    void changed();

private:
    LibraryService& service_;
    MyHomePageState& state_;
    std::optional<CaveEditStep> nextUndo_;
    std::optional<CaveEditStep> nextRedo_;
    bool stepping_ = false;
    bool reading_ = false;
    bool readAgain_ = false;
};

}  // namespace quavin
