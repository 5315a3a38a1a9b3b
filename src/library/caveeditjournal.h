// The cave edit history. Every cave edit keeps the rows of the cave (the
// cave, its trips and team, sections, joins, fixed points and station names)
// it took out and those it put in; undo puts the first back and takes the
// others out, redo the other way round. The rows go as they are, ids and all,
// so an edit undone leaves the cave exactly as it was and the ids the window
// holds stay good; a join keeps one row, whatever the size of the cave.
// CaveStore::undo, redo, nextUndo and nextRedo are defined beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rowsnapshot.h"
#include "sqlitedb.h"

namespace quavin::caveinternal {

// One cave edit, inside the caller's transaction: the cave's rows are read
// when it starts and when record() is called; an edit that changed nothing
// is not kept.
class CaveEdit {
public:
    CaveEdit(sqlite::Database& db, int64_t caveId);

    // Keeps the edit, in words ("join P02.0 = P01.13 in Grotte Rouge"), as
    // the latest in force; what could be redone is dropped. madeCave: the
    // cave made by the edit, when it made one.
    void record(const std::string& what, std::optional<int64_t> madeCave = std::nullopt);

private:
    sqlite::Database& db_;
    int64_t caveId_;
    std::vector<TableContent> before_;
};

// Inside the caller's transaction: the cave and everything of it.
void deleteCaveRows(sqlite::Database& db, int64_t caveId);

}  // namespace quavin::caveinternal
