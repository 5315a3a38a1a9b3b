#include "libraryschema.h"

#include "libraryinternal.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library.h"
#include "libraryinternal.h"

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
    // Caves. A cave names its sections by library section id; station names
    // are unique per cave ignoring case (name_key is the lower-case name), as
    // the survey programs compare them. Roles of a team member are kept one
    // per line (a role never holds a line break).
    Migration{2, R"sql(
CREATE TABLE caves (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE
);

CREATE TABLE cave_trips (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  trip_date TEXT NOT NULL,
  instrument TEXT,
  notes TEXT NOT NULL DEFAULT '',
  declination_kind INTEGER NOT NULL DEFAULT 0,
  declination_degrees REAL NOT NULL DEFAULT 0,
  tape_offset_m REAL NOT NULL DEFAULT 0,
  compass_offset_degrees REAL NOT NULL DEFAULT 0,
  depth_offset_m REAL NOT NULL DEFAULT 0
);
CREATE INDEX cave_trips_by_cave ON cave_trips(cave_id);

CREATE TABLE cave_team (
  trip_id INTEGER NOT NULL REFERENCES cave_trips(id),
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  roles TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (trip_id, position)
) WITHOUT ROWID;

CREATE TABLE cave_sections (
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL REFERENCES sections(id),
  position INTEGER NOT NULL,
  survey_name TEXT NOT NULL,
  trip_id INTEGER NOT NULL REFERENCES cave_trips(id),
  PRIMARY KEY (cave_id, section_id)
) WITHOUT ROWID;

CREATE TABLE cave_joins (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  a_section INTEGER NOT NULL,
  a_station INTEGER NOT NULL,
  b_section INTEGER NOT NULL,
  b_station INTEGER NOT NULL
);
CREATE INDEX cave_joins_by_cave ON cave_joins(cave_id);

CREATE TABLE cave_fixed_points (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL,
  station INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  epsg INTEGER NOT NULL DEFAULT 0,
  x REAL NOT NULL,
  y REAL NOT NULL,
  z REAL NOT NULL
);
CREATE INDEX cave_fixed_points_by_cave ON cave_fixed_points(cave_id);

CREATE TABLE cave_station_names (
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL,
  station INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  PRIMARY KEY (cave_id, section_id, station),
  UNIQUE (cave_id, name_key)
) WITHOUT ROWID;
)sql"},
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
    // A cave may hold a part split off a section by a correction: a cave
    // section is the part of its library section that starts at the shot
    // (split_downloaded, split_inserted), or its first part when both are NULL.
    // It has an id of its own, by which the cave names a part.
    //
    // Cave references follow shots, not station numbers: a join, a fixed point
    // or a station name names the shot it was made on by its stable key
    // (shot_downloaded, shot_inserted, as corrections do) and which end of it
    // (to_station 0: where it starts, 1: where it ends), so that deleting,
    // inserting or splitting never moves it to another station. Station n of a
    // section as downloaded is the start of shot n; its last station is the end
    // of its last shot. A section without shots keeps station 0 as shot 0's start.
    Migration{4, R"sql(
CREATE TABLE cave_joins_v4 (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  a_section INTEGER NOT NULL,
  a_shot_downloaded INTEGER NOT NULL,
  a_shot_inserted INTEGER NOT NULL,
  a_to_station INTEGER NOT NULL,
  b_section INTEGER NOT NULL,
  b_shot_downloaded INTEGER NOT NULL,
  b_shot_inserted INTEGER NOT NULL,
  b_to_station INTEGER NOT NULL
);
INSERT INTO cave_joins_v4
SELECT j.id, j.cave_id,
  j.a_section, j.a_station - coalesce(j.a_station = a.shot_count AND a.shot_count > 0, 0), 0,
  coalesce(j.a_station = a.shot_count AND a.shot_count > 0, 0),
  j.b_section, j.b_station - coalesce(j.b_station = b.shot_count AND b.shot_count > 0, 0), 0,
  coalesce(j.b_station = b.shot_count AND b.shot_count > 0, 0)
FROM cave_joins j
LEFT JOIN sections a ON a.id = j.a_section
LEFT JOIN sections b ON b.id = j.b_section;
DROP TABLE cave_joins;
ALTER TABLE cave_joins_v4 RENAME TO cave_joins;
CREATE INDEX cave_joins_by_cave ON cave_joins(cave_id);

CREATE TABLE cave_fixed_points_v4 (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL,
  shot_downloaded INTEGER NOT NULL,
  shot_inserted INTEGER NOT NULL,
  to_station INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  epsg INTEGER NOT NULL DEFAULT 0,
  x REAL NOT NULL,
  y REAL NOT NULL,
  z REAL NOT NULL
);
INSERT INTO cave_fixed_points_v4
SELECT f.id, f.cave_id, f.section_id,
  f.station - coalesce(f.station = s.shot_count AND s.shot_count > 0, 0), 0,
  coalesce(f.station = s.shot_count AND s.shot_count > 0, 0),
  f.kind, f.epsg, f.x, f.y, f.z
FROM cave_fixed_points f LEFT JOIN sections s ON s.id = f.section_id;
DROP TABLE cave_fixed_points;
ALTER TABLE cave_fixed_points_v4 RENAME TO cave_fixed_points;
CREATE INDEX cave_fixed_points_by_cave ON cave_fixed_points(cave_id);

CREATE TABLE cave_station_names_v4 (
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL,
  shot_downloaded INTEGER NOT NULL,
  shot_inserted INTEGER NOT NULL,
  to_station INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  PRIMARY KEY (cave_id, section_id, shot_downloaded, shot_inserted, to_station),
  UNIQUE (cave_id, name_key)
) WITHOUT ROWID;
INSERT INTO cave_station_names_v4
SELECT n.cave_id, n.section_id,
  n.station - coalesce(n.station = s.shot_count AND s.shot_count > 0, 0), 0,
  coalesce(n.station = s.shot_count AND s.shot_count > 0, 0),
  n.name, n.name_key
FROM cave_station_names n LEFT JOIN sections s ON s.id = n.section_id;
DROP TABLE cave_station_names;
ALTER TABLE cave_station_names_v4 RENAME TO cave_station_names;

CREATE TABLE cave_sections_v4 (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL REFERENCES caves(id),
  section_id INTEGER NOT NULL REFERENCES sections(id),
  split_downloaded INTEGER,
  split_inserted INTEGER,
  position INTEGER NOT NULL,
  survey_name TEXT NOT NULL,
  trip_id INTEGER NOT NULL REFERENCES cave_trips(id)
);
INSERT INTO cave_sections_v4 (cave_id, section_id, position, survey_name, trip_id)
SELECT cave_id, section_id, position, survey_name, trip_id FROM cave_sections
ORDER BY cave_id, position;
DROP TABLE cave_sections;
ALTER TABLE cave_sections_v4 RENAME TO cave_sections;
CREATE UNIQUE INDEX cave_sections_by_part ON cave_sections(
  cave_id, section_id, coalesce(split_downloaded, -2), coalesce(split_inserted, -2));
)sql"},
    // Cave edits, in the order made, across caves: each keeps the rows of the
    // cave it took out (before) and put in (after), table by table (see
    // CaveStore). The edits up to applied_up_to are
    // in force; those after it were undone and wait to be redone until a new
    // edit replaces them.
    Migration{5, R"sql(
CREATE TABLE cave_edits (
  id INTEGER PRIMARY KEY,
  cave_id INTEGER NOT NULL,
  made_utc_ms INTEGER NOT NULL,
  what TEXT NOT NULL,
  before BLOB NOT NULL,
  after BLOB NOT NULL
);

CREATE TABLE cave_edit_state (
  only INTEGER PRIMARY KEY CHECK (only = 1),
  applied_up_to INTEGER NOT NULL
);
INSERT INTO cave_edit_state VALUES (1, 0);
)sql"},
    // The shots are no longer kept row by row beside the raw bytes they are
    // decoded from (their rows were most of an import's time and of the
    // file): whether a version ends with the end mark, all the listing took
    // from them, is kept with the version and its section (recordEndMarks
    // reads it from the raw bytes).
    Migration{6, R"sql(
ALTER TABLE section_versions ADD COLUMN end_mark INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sections ADD COLUMN end_mark INTEGER NOT NULL DEFAULT 0;
DROP TABLE shots;
)sql"},
};

static_assert(kMigrations.back().version == kLibrarySchemaVersion);

// The tables and columns a file of each schema version must hold, one row per
// table a version made or changed: a file of version N holds the tables of
// every row up to N, a table listed again replacing its earlier columns and
// one listed with no columns gone. (Early development builds reused version
// numbers with other tables; this is how such a file is told apart.) A new
// version adds its rows here as it adds its migration above.
struct SchemaTable {
    int version;
    const char* table;
    const char* columns;  // separated by spaces
};

constexpr SchemaTable kSchemaTables[] = {
    {1, "raw_downloads", "id hash bytes"},
    {1, "downloads",
     "id raw_id made_utc_ms utc_offset_minutes whole decode_year source_path instrument_serial "
     "instrument_name section_count new_sections"},
    {1, "sections",
     "id header_hash name surveyed direction first_download version_count current_version "
     "shot_count length_m depth_min_m depth_max_m seen_whole version_first_download"},
    {1, "section_versions",
     "id section_id content_hash raw decode_year first_download seen_whole shot_count length_m "
     "depth_min_m depth_max_m"},
    {1, "sightings", "download_id position version_id"},
    {1, "shots",
     "version_id idx type length_cm heading_in heading_out pitch_in pitch_out depth_in_cm "
     "depth_out_cm left_cm right_cm up_cm down_cm temperature hour minute second marker"},
    {2, "caves", "id name name_key"},
    {2, "cave_trips",
     "id cave_id trip_date instrument notes declination_kind declination_degrees tape_offset_m "
     "compass_offset_degrees depth_offset_m"},
    {2, "cave_team", "trip_id position name roles"},
    {2, "cave_sections", "cave_id section_id position survey_name trip_id"},
    {2, "cave_joins", "id cave_id a_section a_station b_section b_station"},
    {2, "cave_fixed_points", "id cave_id section_id station kind epsg x y z"},
    {2, "cave_station_names", "cave_id section_id station name name_key"},
    {3, "corrections",
     "id section_id made_utc_ms utc_offset_minutes kind shot_downloaded shot_inserted field "
     "station value previous"},
    {3, "correction_state", "only applied_up_to"},
    {4, "cave_joins",
     "id cave_id a_section a_shot_downloaded a_shot_inserted a_to_station b_section "
     "b_shot_downloaded b_shot_inserted b_to_station"},
    {4, "cave_fixed_points",
     "id cave_id section_id shot_downloaded shot_inserted to_station kind epsg x y z"},
    {4, "cave_station_names",
     "cave_id section_id shot_downloaded shot_inserted to_station name name_key"},
    {4, "cave_sections",
     "id cave_id section_id split_downloaded split_inserted position survey_name trip_id"},
    {5, "cave_edits", "id cave_id made_utc_ms what before after"},
    {5, "cave_edit_state", "only applied_up_to"},
    {6, "sections",
     "id header_hash name surveyed direction first_download version_count current_version "
     "shot_count length_m depth_min_m depth_max_m seen_whole version_first_download end_mark"},
    {6, "section_versions",
     "id section_id content_hash raw decode_year first_download seen_whole shot_count length_m "
     "depth_min_m depth_max_m end_mark"},
    {6, "shots", ""},
};

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

}  // namespace

std::vector<std::string> missingSchemaParts(sqlite::Database& db, int version) {
    std::vector<std::pair<std::string, std::string>> expected;  // table, columns
    for (const SchemaTable& row : kSchemaTables) {
        if (row.version > version) continue;
        const auto known =
            std::find_if(expected.begin(), expected.end(),
                         [&row](const auto& table) { return table.first == row.table; });
        if (known != expected.end()) {
            known->second = row.columns;
        } else {
            expected.emplace_back(row.table, row.columns);
        }
    }
    std::vector<std::string> missing;
    sqlite::Statement columnsOf = db.prepare("SELECT name FROM pragma_table_info(?)");
    for (const auto& [table, columns] : expected) {
        if (columns.empty()) continue;
        std::set<std::string> present;
        columnsOf.bind(1, std::string_view(table));
        while (columnsOf.step()) present.insert(columnsOf.text(0));
        columnsOf.reset();
        if (present.empty()) {
            missing.push_back("table " + table);
            continue;
        }
        for (const std::string& column : wordsOf(columns)) {
            if (!present.count(column)) missing.push_back("column " + table + "." + column);
        }
    }
    return missing;
}

int schemaVersionOf(sqlite::Database& db) {
    return static_cast<int>(db.scalar("PRAGMA user_version"));
}

namespace {

// Version 6: whether each kept version ends with the end mark, from its raw
// bytes, and the same for each section's listed version.
void recordEndMarks(sqlite::Database& db) {
    std::vector<int64_t> marked;
    sqlite::Statement versions = db.prepare("SELECT id, raw, decode_year FROM section_versions");
    while (versions.step()) {
        const std::optional<Section> section =
            libraryinternal::decodeOne(versions.blob(1), static_cast<int>(versions.int64(2)));
        if (section && libraryinternal::endsWithEndMark(*section))
            marked.push_back(versions.int64(0));
    }
    sqlite::Statement mark = db.prepare("UPDATE section_versions SET end_mark = 1 WHERE id = ?");
    for (const int64_t id : marked) mark.bind(1, id).run();
    db.exec(
        "UPDATE sections SET end_mark = coalesce((SELECT end_mark FROM section_versions WHERE "
        "section_versions.id = sections.current_version), 0)");
}

}  // namespace

void migrateLibrary(sqlite::Database& db) {
    if (schemaVersionOf(db) >= kLibrarySchemaVersion) return;
    sqlite::Transaction transaction(db);
    // Another process may have migrated it while this one waited for the lock.
    const int from = schemaVersionOf(db);
    if (from >= kLibrarySchemaVersion) return;
    for (const Migration& migration : kMigrations) {
        if (migration.version > from) db.exec(migration.sql);
    }
    if (from < 6) recordEndMarks(db);
    db.exec(("PRAGMA application_id = " + std::to_string(kLibraryApplicationId)).c_str());
    db.exec(("PRAGMA user_version = " + std::to_string(kLibrarySchemaVersion)).c_str());
    transaction.commit();
}

}  // namespace quavin
