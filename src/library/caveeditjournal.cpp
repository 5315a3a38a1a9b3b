/*
 * Keeps an undo and redo journal of cave edits in SQLite. CaveEdit reads every row of the cave's
 * tables when it is made and again in record(). For each changed table it stores the rows that
 * went out and the rows that came in, moves cave_edit_state.applied_up_to to the new entry and
 * prunes old entries. takeStep() picks the entry at or just past that mark, checks that the
 * current rows still match it, rewrites the touched tables and moves the mark. tableContent()
 * writes each row in a per-column layout that insertRow() reads back.
 */
#include "caveeditjournal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <span>

#include "cavestore.h"
#include "cavestoresupport.h"

namespace quavin::caveinternal {
namespace {

using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// A table that holds a cave's rows, with the WHERE clause that selects them. Both are pasted into
// SQL text.
struct CaveTable {
    const char* name;
    const char* where;  // ?1 is the cave's id
};

// In the order rows are put back (a trip before its team); deleted in reverse.
constexpr CaveTable kCaveTables[] = {
    {"caves", "id = ?1"},
    {"cave_trips", "cave_id = ?1"},
    {"cave_team", "trip_id IN (SELECT id FROM cave_trips WHERE cave_id = ?1)"},
    {"cave_sections", "cave_id = ?1"},
    {"cave_joins", "cave_id = ?1"},
    {"cave_fixed_points", "cave_id = ?1"},
    {"cave_station_names", "cave_id = ?1"},
};

// At most this many edits are kept; the oldest go first.
constexpr int64_t kKeptCaveEdits = 1000;

// Removes every row of the cave from one table. For cave_team the clause goes through cave_trips,
// so those rows can only be found while the trips are still there.
void deleteTableRows(Database& db, int64_t caveId, const CaveTable& table) {
    Statement remove =
        db.prepare(std::string("DELETE FROM ") + table.name + " WHERE " + table.where);
    remove.bind(1, caveId);
    remove.run();
}

// Reads all the cave's rows of one table. Column names come in SELECT * order. Each row is encoded
// as, per column, the SQLite type byte followed by the value: an integer as its 64-bit pattern, a
// real as its bits copied by memcpy, and NULL as the type byte alone.
TableContent tableContent(Database& db, int64_t caveId, const CaveTable& table) {
    TableContent content;
    Statement rows =
        db.prepare(std::string("SELECT * FROM ") + table.name + " WHERE " + table.where);
    rows.bind(1, caveId);
    const int columns = rows.columnCount();
    for (int c = 0; c < columns; ++c) content.columns.push_back(rows.columnName(c));
    while (rows.step()) {
        SnapshotWriter row;
        for (int c = 0; c < columns; ++c) {
            const int type = rows.columnType(c);
            row.byte(static_cast<uint8_t>(type));
            if (type == SQLITE_INTEGER) {
                row.number(static_cast<uint64_t>(rows.int64(c)));
            } else if (type == SQLITE_FLOAT) {
                const double real = rows.real(c);
                uint64_t bits = 0;
                std::memcpy(&bits, &real, sizeof bits);
                row.number(bits);
            } else if (type == SQLITE_TEXT) {
                row.text(rows.textView(c));
            } else if (type == SQLITE_BLOB) {
                row.bytes(rows.blob(c));
            }
        }
        content.rows.push_back(row.take());
    }
    // Sorted by rowBefore, so the content does not depend on the order in which SQLite returns the
    // rows.
    std::sort(content.rows.begin(), content.rows.end(), rowBefore);
    return content;
}

// The cave's rows, table by table (in kCaveTables' order).
std::vector<TableContent> caveRows(Database& db, int64_t caveId) {
    std::vector<TableContent> tables;
    for (const CaveTable& table : kCaveTables) tables.push_back(tableContent(db, caveId, table));
    return tables;
}

// Inside the caller's transaction: one row into a table, with its values as kept.
void insertRow(Statement& insert, const std::vector<std::string>& columns, const Row& row,
               std::string& nameKey) {
    // Reads the values in the layout tableContent() wrote, one type byte and then the value for
    // each column, and binds column c to parameter c + 1.
    SnapshotReader values(row);
    std::vector<std::string> texts;  // kept alive until the row is in
    std::vector<std::vector<uint8_t>> blobs;
    // Reserved to the column count so push_back never reallocates: each bound string_view and blob
    // points into these elements until run().
    texts.reserve(columns.size());
    blobs.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int index = static_cast<int>(c) + 1;
        const int type = values.byte();
        if (type == SQLITE_INTEGER) {
            insert.bind(index, static_cast<int64_t>(values.number()));
        } else if (type == SQLITE_FLOAT) {
            const uint64_t bits = values.number();
            double real = 0;
            std::memcpy(&real, &bits, sizeof real);
            insert.bind(index, real);
        } else if (type == SQLITE_TEXT) {
            texts.push_back(values.text());
            // Kept so that a name clash on caves can be reported with the other cave's name.
            if (columns[c] == "name_key") nameKey = texts.back();
            insert.bind(index, std::string_view(texts.back()));
        } else if (type == SQLITE_BLOB) {
            const auto data = values.bytes();
            blobs.emplace_back(data.begin(), data.end());
            insert.bindBlob(index, blobs.back());
        } else {
            insert.bind(index, std::optional<std::string>());
        }
    }
    insert.run();
    // Reset so the same prepared statement can take the next row.
    insert.reset();
}

// Inside the caller's transaction: takes out of the cave the rows an edit put
// in and puts back those it took out (undo), or the other way round (redo).
// Only a program that keeps no edits changes a cave without one: when the
// rows to take out are not all there, or those to put back are there again,
// nothing is changed (that program may even have made another cave under the
// same id). Throws CaveError, naming `what`.
void applyChanges(Database& db, int64_t caveId, std::span<const uint8_t> takeOut,
                  std::span<const uint8_t> putBack, const std::string& verb,
                  const std::string& what) {
    const auto changedMeanwhile = [&] {
        Statement other = db.prepare("SELECT name FROM caves WHERE id = ?");
        other.bind(1, caveId);
        return CaveError("Cannot " + verb + " " + what +
                         ": the cave was changed since by a program that keeps no edits" +
                         (other.step() ? " (it is now cave \"" + other.text(0) + "\")." : "."));
    };
    // For each table index, the decoded rows to take out (first) and to put back (second). When
    // both sides name a table, columnsOf ends up with the put-back side's columns.
    std::map<std::size_t, std::pair<std::vector<Row>, std::vector<Row>>> byTable;  // out, in
    std::map<std::size_t, std::vector<std::string>> columnsOf;
    for (TableChange& change : decodedChanges(takeOut, std::size(kCaveTables))) {
        columnsOf[change.table] = change.columns;
        byTable[change.table].first = std::move(change.rows);
    }
    for (TableChange& change : decodedChanges(putBack, std::size(kCaveTables))) {
        columnsOf[change.table] = change.columns;
        byTable[change.table].second = std::move(change.rows);
    }
    std::map<std::size_t, std::vector<Row>> result;
    for (const auto& [index, rows] : byTable) {
        const TableContent now = tableContent(db, caveId, kCaveTables[index]);
        // The entry's rows were encoded in the columns it names, so a table that now has other
        // columns cannot be compared with them.
        if (now.columns != columnsOf[index]) {
            throw CaveError("Cannot " + verb + " " + what +
                            ": it was made by a version of Quavin Link with other tables.");
        }
        // kept must have shrunk by exactly the number of rows to take out. With 5 rows now and 2
        // to take out, kept must hold 3.
        std::vector<Row> kept = rowsLess(now.rows, rows.first);
        if (kept.size() + rows.first.size() != now.rows.size()) throw changedMeanwhile();
        // None of the rows to put back may be present already, so rowsLess must leave all of them.
        if (rowsLess(rows.second, now.rows).size() != rows.second.size()) {
            throw changedMeanwhile();
        }
        // The table's new content is what stayed plus what comes back, with the ids the rows had.
        // Only tables that the entry names are touched.
        kept.insert(kept.end(), rows.second.begin(), rows.second.end());
        result[index] = std::move(kept);
    }
    // A team goes before its trips: the trips tell whose team it is.
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
        deleteTableRows(db, caveId, kCaveTables[it->first]);
    }
    // Tables are filled in kCaveTables order, so a trip row exists before its team rows.
    for (const auto& [index, rows] : result) {
        const CaveTable& table = kCaveTables[index];
        const std::vector<std::string>& columns = columnsOf[index];
        std::string sql = std::string("INSERT INTO ") + table.name + " (";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            sql += (c ? ", \"" : "\"") + columns[c] + '"';
        }
        sql += ") VALUES (";
        for (std::size_t c = 0; c < columns.size(); ++c) sql += c ? ", ?" : "?";
        sql += ")";
        Statement insert = db.prepare(sql);
        for (const Row& row : rows) {
            std::string nameKey;
            try {
                insertRow(insert, columns, row, nameKey);
            } catch (const SqliteError& error) {
                // Only a constraint failure is explained. Any other SQLite error passes through
                // unchanged.
                if (error.code() != SQLITE_CONSTRAINT) throw;
                // On caves, a failed insert may be a name_key clash with another cave. Otherwise
                // the row met data the journal does not hold.
                if (std::string_view(table.name) == "caves") {
                    Statement clash =
                        db.prepare("SELECT name FROM caves WHERE name_key = ? AND id <> ?");
                    clash.bind(1, textOf(nameKey)).bind(2, caveId);
                    if (clash.step()) {
                        throw CaveError("Cannot " + verb + " " + what +
                                        ": another cave is named \"" + clash.text(0) + "\" now.");
                    }
                }
                throw changedMeanwhile();
            }
        }
    }
}

}  // namespace

// Inside the caller's transaction: the cave and everything of it.
void deleteCaveRows(Database& db, int64_t caveId) {
    for (auto table = std::rbegin(kCaveTables); table != std::rend(kCaveTables); ++table) {
        deleteTableRows(db, caveId, *table);
    }
}

CaveEdit::CaveEdit(Database& db, int64_t caveId)
    : db_(db), caveId_(caveId), before_(caveRows(db, caveId)) {}

void CaveEdit::record(const std::string& what, std::optional<int64_t> madeCave) {
    // A made cave is read under its new id, while before_ was read under the id given to the
    // constructor.
    if (madeCave) caveId_ = *madeCave;
    const std::vector<TableContent> after = caveRows(db_, caveId_);
    // Nothing changed: no entry is written, and what could be redone stays.
    if (after == before_) return;
    std::vector<TableChange> out;
    std::vector<TableChange> in;
    for (std::size_t t = 0; t < after.size(); ++t) {
        if (after[t] == before_[t]) continue;
        // For each changed table t, out holds the rows only before_ had and in holds the rows only
        // after has. Unchanged tables are left out of both lists.
        out.push_back({t, before_[t].columns, rowsLess(before_[t].rows, after[t].rows)});
        in.push_back({t, after[t].columns, rowsLess(after[t].rows, before_[t].rows)});
    }
    // A new edit ends the redo chain: entries past the applied mark are deleted.
    db_.exec("DELETE FROM cave_edits WHERE id > (SELECT applied_up_to FROM cave_edit_state)");
    Statement insert = db_.prepare(
        "INSERT INTO cave_edits (cave_id, made_utc_ms, what, before, after) "
        "VALUES (?, ?, ?, ?, ?)");
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    insert.bind(1, caveId_).bind(2, static_cast<int64_t>(now.count())).bind(3, textOf(what));
    // Bound without a copy: kept until the row is in.
    const std::vector<uint8_t> rowsBefore = encodedChanges(out);
    const std::vector<uint8_t> rowsAfter = encodedChanges(in);
    insert.bindBlob(4, rowsBefore).bindBlob(5, rowsAfter);
    insert.run();
    const int64_t id = db_.lastInsertId();
    // The new entry becomes the applied mark, so undo takes it first.
    Statement mark = db_.prepare("UPDATE cave_edit_state SET applied_up_to = ?");
    mark.bind(1, id);
    mark.run();
    Statement prune = db_.prepare("DELETE FROM cave_edits WHERE id <= ?");
    // Keeps the last kKeptCaveEdits ids: at id 1500 this deletes ids up to 500, leaving 501 to
    // 1500.
    prune.bind(1, id - kKeptCaveEdits);
    prune.run();
}

namespace {

// The edit undo() (or redo()) would take back (or make again): its id, cave,
// words, the rows it takes out and the rows it puts back.
struct JournalEntry {
    int64_t id = 0;
    CaveEditStep step;
    // found holds the rows the step takes out; rows holds those it puts back.
    std::vector<uint8_t> found;
    std::vector<uint8_t> rows;
};

// Undo takes the highest id at or below applied_up_to, and redo the lowest id above it. The after
// and before blobs are read in swapped places, so found is always what the step takes out. With
// withRows false, both stay empty.
std::optional<JournalEntry> nextEdit(Database& db, bool undo, bool withRows) {
    Statement query = db.prepare(
        undo ? "SELECT id, cave_id, what, after, before FROM cave_edits WHERE id <= (SELECT "
               "applied_up_to FROM cave_edit_state) ORDER BY id DESC LIMIT 1"
             : "SELECT id, cave_id, what, before, after FROM cave_edits WHERE id > (SELECT "
               "applied_up_to FROM cave_edit_state) ORDER BY id LIMIT 1");
    if (!query.step()) return std::nullopt;
    JournalEntry entry{query.int64(0), {query.int64(1), query.text(2)}, {}, {}};
    if (withRows) {
        const auto found = query.blob(3);
        entry.found.assign(found.begin(), found.end());
        const auto rows = query.blob(4);
        entry.rows.assign(rows.begin(), rows.end());
    }
    return entry;
}

std::optional<CaveEditStep> takeStep(Library& library, bool undo) {
    return guarded(library, [&](Database& db) -> std::optional<CaveEditStep> {
        sqlite::Transaction transaction(db);
        const auto entry = nextEdit(db, undo, true);
        if (!entry) return std::nullopt;
        applyChanges(db, entry->step.caveId, entry->found, entry->rows, undo ? "undo" : "redo",
                     entry->step.what);
        Statement mark = db.prepare("UPDATE cave_edit_state SET applied_up_to = ?");
        // Undoing entry 3 sets the mark to 2, so redo finds 3 again as the lowest id above it;
        // redoing 3 sets the mark back to 3.
        mark.bind(1, undo ? entry->id - 1 : entry->id).run();
        // Commit is reached only after applyChanges returned without throwing.
        transaction.commit();
        return entry->step;
    });
}

}  // namespace
}  // namespace quavin::caveinternal

namespace quavin {

using caveinternal::guarded;
using caveinternal::nextEdit;
using caveinternal::takeStep;
using sqlite::Database;

std::optional<CaveEditStep> CaveStore::undo() {
    return takeStep(library_, true);
}

std::optional<CaveEditStep> CaveStore::redo() {
    return takeStep(library_, false);
}

// Reads which edit undo would take, without its rows and without opening a transaction.
std::optional<CaveEditStep> CaveStore::nextUndo() {
    return guarded(library_, [&](Database& db) -> std::optional<CaveEditStep> {
        const auto entry = nextEdit(db, true, false);
        if (!entry) return std::nullopt;
        return entry->step;
    });
}

std::optional<CaveEditStep> CaveStore::nextRedo() {
    return guarded(library_, [&](Database& db) -> std::optional<CaveEditStep> {
        const auto entry = nextEdit(db, false, false);
        if (!entry) return std::nullopt;
        return entry->step;
    });
}

}  // namespace quavin
