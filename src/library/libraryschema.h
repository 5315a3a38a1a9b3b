// The library's tables, and the migrations that bring a file of any earlier
// schema version (PRAGMA user_version) up to kLibrarySchemaVersion. A new
// version is one more row in the migration list: its SQL runs once, in the
// transaction that also raises user_version, so a file is never half migrated.
// A migration is never edited once released: a change is a new version, with
// its rows in the list of tables each version must have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlitedb.h"

namespace quavin {

// Marks a file as ours (PRAGMA application_id): "QVLB".
inline constexpr int64_t kLibraryApplicationId = 0x51564C42;

// The schema version a file says it has (0 for a new, empty file).
int schemaVersionOf(sqlite::Database& db);

// What a file of schema `version` lacks of the tables and columns that
// version must have: "table caves", "column corrections.previous"; empty when
// nothing is missing (extra tables and columns are allowed).
std::vector<std::string> missingSchemaParts(sqlite::Database& db, int version);

// Applies every migration the file lacks, in one write transaction; does
// nothing (and takes no lock) when the file is up to date. The caller has
// already refused a newer schema.
void migrateLibrary(sqlite::Database& db);

}  // namespace quavin
