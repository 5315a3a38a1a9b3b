// What the cave store's files share (CaveStore is public in cavestore.h; its
// work is done in files by job):
//   cavestore.cpp        the cave edits on caves, trips and their sections
//   cavestationedits.cpp the cave edits on stations: names, joins, fixed points
//   caveload.cpp         reading a cave whole, its references resolved
//   cavegrouping.cpp     sections grouped into trips, survey names made unique
//   cavereferences.cpp   stations kept as shot ends and found again
//   caveeditjournal.cpp  the edit history: undo and redo
//   rowsnapshot.cpp      the rows an edit changed, as bytes
// Everything here runs inside the caller's transaction (or read) on the
// library's one connection, and refuses with CaveError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cavestore.h"
#include "library.h"
#include "sqlitedb.h"

namespace quavin::caveinternal {

[[noreturn]] void throwLibraryError(const sqlite::SqliteError& error, const std::string& path);

// Runs work on the library, turning SQLite's failures into LibraryError.
template <typename Work>
auto guarded(Library& library, Work&& work) {
    try {
        return work(library.database());
    } catch (const sqlite::SqliteError& error) {
        throwLibraryError(error, library.path());
    }
}

// Text bound as text (an optional binds as text or NULL).
std::string_view textOf(const std::string& text);
// Text the caver gave, refused with the reason (see textcheck.h).
void check(const std::optional<std::string>& problem);
std::string trimmed(std::string_view text);
// A name the caver typed: trimmed, never empty, UTF-8, never a line break (it
// would break every file the cave is written to), at most kMaxNameChars long.
std::string checkedName(std::string_view text, const char* what);

// "yyyy-MM-ddTHH:mm:ss.SSS" back into a date; fields that do not parse stay default.
LocalDateTime parseDate(const std::string& text);
// "yyyy-MM-dd" of such a date.
std::string dayOf(const std::string& isoDate);
// A team member's roles as kept: one a line.
std::string joinedRoles(const std::vector<std::string>& roles);
std::vector<std::string> splitRoles(const std::string& text);

// CaveError for an unknown cave.
void requireCave(sqlite::Database& db, int64_t caveId);
std::string caveNameOf(sqlite::Database& db, int64_t caveId);
// The cave a trip is in and the trip's day; CaveError for an unknown trip.
std::pair<int64_t, std::string> caveOfTrip(sqlite::Database& db, int64_t tripId);

// "P01", "P01 and P02", "P01, P02 and P03", or "5 sections".
std::string listed(const std::vector<std::string>& items, const char* many);

}  // namespace quavin::caveinternal
