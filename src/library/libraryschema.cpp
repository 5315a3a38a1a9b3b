#include "libraryschema.h"

#include <array>
#include <string>

#include "library.h"

namespace quavin {
namespace {

struct Migration {
    int version;  // user_version after it
    const char* sql;
};

// Downloads keep their bytes in raw_downloads, once per distinct content.
// A section is its identity (name, date, direction); each distinct content
// of it is a version. Metre values are kept as the instrument's centimetres,
// so they are exact. sightings lists every section of every download in
// download order: the download can be rebuilt from it and checked against
// its raw bytes.
constexpr std::array kMigrations{
    Migration{1, R"sql(
CREATE TABLE raw_downloads (
  id INTEGER PRIMARY KEY,
  hash INTEGER NOT NULL,
  bytes BLOB NOT NULL
);
CREATE INDEX raw_downloads_by_hash ON raw_downloads(hash);

CREATE TABLE downloads (
  id INTEGER PRIMARY KEY,
  raw_id INTEGER NOT NULL REFERENCES raw_downloads(id),
  made_utc_ms INTEGER NOT NULL,
  utc_offset_minutes INTEGER NOT NULL,
  whole INTEGER NOT NULL,
  decode_year INTEGER NOT NULL,
  source_path TEXT,
  instrument_serial TEXT,
  instrument_name TEXT,
  section_count INTEGER NOT NULL,
  new_sections INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE sections (
  id INTEGER PRIMARY KEY,
  header_hash INTEGER NOT NULL,
  name TEXT NOT NULL,
  surveyed TEXT NOT NULL,
  direction INTEGER NOT NULL,
  first_download INTEGER NOT NULL REFERENCES downloads(id),
  version_count INTEGER NOT NULL DEFAULT 0,
  -- the listed version and its figures, kept here so that listing reads one table
  current_version INTEGER,
  shot_count INTEGER NOT NULL DEFAULT 0,
  length_m REAL NOT NULL DEFAULT 0,
  depth_min_m REAL NOT NULL DEFAULT 0,
  depth_max_m REAL NOT NULL DEFAULT 0,
  seen_whole INTEGER NOT NULL DEFAULT 0,
  version_first_download INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sections_by_header ON sections(header_hash);

CREATE TABLE section_versions (
  id INTEGER PRIMARY KEY,
  section_id INTEGER NOT NULL REFERENCES sections(id),
  content_hash INTEGER NOT NULL,
  raw BLOB NOT NULL,
  decode_year INTEGER NOT NULL,
  first_download INTEGER NOT NULL REFERENCES downloads(id),
  seen_whole INTEGER NOT NULL,
  shot_count INTEGER NOT NULL,
  length_m REAL NOT NULL,
  depth_min_m REAL NOT NULL,
  depth_max_m REAL NOT NULL
);
CREATE INDEX section_versions_by_content ON section_versions(content_hash);
CREATE INDEX section_versions_by_section ON section_versions(section_id);

CREATE TABLE sightings (
  download_id INTEGER NOT NULL REFERENCES downloads(id),
  position INTEGER NOT NULL,
  version_id INTEGER NOT NULL REFERENCES section_versions(id),
  PRIMARY KEY (download_id, position)
) WITHOUT ROWID;

CREATE TABLE shots (
  version_id INTEGER NOT NULL REFERENCES section_versions(id),
  idx INTEGER NOT NULL,
  type INTEGER NOT NULL,
  length_cm INTEGER NOT NULL,
  heading_in INTEGER NOT NULL,
  heading_out INTEGER NOT NULL,
  pitch_in INTEGER NOT NULL,
  pitch_out INTEGER NOT NULL,
  depth_in_cm INTEGER NOT NULL,
  depth_out_cm INTEGER NOT NULL,
  left_cm INTEGER NOT NULL,
  right_cm INTEGER NOT NULL,
  up_cm INTEGER NOT NULL,
  down_cm INTEGER NOT NULL,
  temperature INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  minute INTEGER NOT NULL,
  second INTEGER NOT NULL,
  marker INTEGER NOT NULL,
  PRIMARY KEY (version_id, idx)
) WITHOUT ROWID;
)sql"},
    // Caves.
    Migration{2, ""},
    // Corrections: the caver's edits, a layer over each section as downloaded
    // (whose rows never change). Their ids give the order they were made in,
    // across sections. Undo and redo move one mark: the corrections up to it
    // count, those after it are undone, kept to be redone until a new
    // correction replaces them.
    Migration{3, R"sql(
CREATE TABLE corrections (
  id INTEGER PRIMARY KEY,
  section_id INTEGER NOT NULL REFERENCES sections(id),
  made_utc_ms INTEGER NOT NULL,
  utc_offset_minutes INTEGER NOT NULL,
  kind TEXT NOT NULL,
  shot_downloaded INTEGER NOT NULL,
  shot_inserted INTEGER NOT NULL,
  field TEXT NOT NULL,
  station INTEGER NOT NULL,
  value TEXT NOT NULL,
  previous TEXT NOT NULL
);
CREATE INDEX corrections_by_section ON corrections(section_id, id);

CREATE TABLE correction_state (
  only INTEGER PRIMARY KEY CHECK (only = 1),
  applied_up_to INTEGER NOT NULL
);
INSERT INTO correction_state VALUES (1, 0);
)sql"},
};

static_assert(kMigrations.back().version == kLibrarySchemaVersion);

}  // namespace

int schemaVersionOf(sqlite::Database& db) {
    return static_cast<int>(db.scalar("PRAGMA user_version"));
}

void migrateLibrary(sqlite::Database& db) {
    if (schemaVersionOf(db) >= kLibrarySchemaVersion) return;
    sqlite::Transaction transaction(db);
    // Another process may have migrated it while this one waited for the lock.
    const int from = schemaVersionOf(db);
    if (from >= kLibrarySchemaVersion) return;
    for (const Migration& migration : kMigrations) {
        if (migration.version > from) db.exec(migration.sql);
    }
    db.exec(("PRAGMA application_id = " + std::to_string(kLibraryApplicationId)).c_str());
    db.exec(("PRAGMA user_version = " + std::to_string(kLibrarySchemaVersion)).c_str());
    transaction.commit();
}

}  // namespace quavin
