#include "cavestore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "asciitext.h"
#include "cavecheck.h"
#include "correctedsection.h"
#include "correctionstore.h"
#include "sqlitedb.h"
#include "surveyname.h"
#include "textcheck.h"

namespace quavin {
namespace {

using cave::Calibration;
using cave::FixedPoint;
using cave::StationRef;
using cave::Trip;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

[[noreturn]] void throwLibraryError(const SqliteError& error, const std::string& path) {
    if (error.code() == SQLITE_FULL) {
        throw LibraryError(
            LibraryError::Kind::DiskFull,
            "The disk holding the library " + path + " is full: the cave was left as it was.");
    }
    throw LibraryError(LibraryError::Kind::Unavailable,
                       "Cannot change the library " + path + ": " + error.what() + ".");
}

// Runs work on the library, turning SQLite's failures into LibraryError.
template <typename Work>
auto guarded(Library& library, Work&& work) {
    try {
        return work(library.database());
    } catch (const SqliteError& error) {
        throwLibraryError(error, library.path());
    }
}

// Text bound as text (an optional binds as text or NULL).
std::string_view textOf(const std::string& text) {
    return text;
}

// Text the caver gave, refused with the reason (see textcheck.h).
void check(const std::optional<std::string>& problem) {
    if (problem) throw CaveError(*problem + ".");
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// A name the caver typed: trimmed, never empty, UTF-8, never a line break (it
// would break every file the cave is written to), at most kMaxNameChars long.
std::string checkedName(std::string_view text, const char* what) {
    std::string name = trimmed(text);
    if (name.empty()) throw CaveError(std::string("A ") + what + " needs a name.");
    check(nameProblem(name, std::string("A ") + what + " name"));
    return name;
}

// "yyyy-MM-ddTHH:mm:ss.SSS" back into a date; fields that do not parse stay default.
LocalDateTime parseDate(const std::string& text) {
    LocalDateTime date;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d", &date.year, &date.month, &date.day,
                &date.hour, &date.minute, &date.second, &date.millisecond);
    return date;
}

std::string dayOf(const std::string& isoDate) {
    return isoDate.substr(0, 10);
}

std::string joinedRoles(const std::vector<std::string>& roles) {
    std::string text;
    for (const std::string& role : roles) {
        if (!text.empty()) text += '\n';
        text += role;
    }
    return text;
}

std::vector<std::string> splitRoles(const std::string& text) {
    std::vector<std::string> roles;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        roles.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return roles;
}

struct SectionFacts {
    std::string name;
    std::string surveyed;
    std::optional<std::string> instrument;
    int64_t shots = 0;
};

// The instrument of a download: its serial, else its name; nothing for a DMP file.
std::optional<SectionFacts> sectionFacts(Database& db, int64_t sectionId) {
    Statement query = db.prepare(
        "SELECT s.name, s.surveyed, coalesce(d.instrument_serial, d.instrument_name), "
        "s.shot_count FROM sections s LEFT JOIN downloads d ON d.id = s.first_download "
        "WHERE s.id = ?");
    query.bind(1, sectionId);
    if (!query.step()) return std::nullopt;
    return SectionFacts{query.text(0), query.text(1), query.optionalText(2), query.int64(3)};
}

void requireCave(Database& db, int64_t caveId) {
    Statement query = db.prepare("SELECT 1 FROM caves WHERE id = ?");
    query.bind(1, caveId);
    if (!query.step()) throw CaveError("There is no cave " + std::to_string(caveId) + ".");
}

// A reference as the library keeps it: a shot of a library section by its
// stable key, and which end of it. Station n of a part is the start of the
// shot that starts there; its last station is the end of its last shot.
struct ShotEnd {
    int64_t sectionId = 0;  // the library section
    ShotKey shot;
    bool toStation = false;

    bool operator==(const ShotEnd&) const = default;
};

int liveBefore(const CorrectedSection& part, std::size_t shot) {
    int live = 0;
    for (std::size_t i = 0; i < shot; ++i) live += part.shots[i].deleted ? 0 : 1;
    return live;
}

// A deleted shot's end still exists where a shot that counts ends or starts
// there: the one before it (for its start) or after it (for its end).
bool endSurvives(std::span<const CorrectedSection> parts, std::size_t p, std::size_t i,
                 bool toStation) {
    const std::vector<CorrectedShot>& shots = parts[p].shots;
    if (!shots[i].deleted) return true;
    if (toStation) {
        if (i + 1 < shots.size()) return !shots[i + 1].deleted;
        return p + 1 < parts.size() && !parts[p + 1].shots.empty() &&
               !parts[p + 1].shots.front().deleted;
    }
    if (i > 0) return !shots[i - 1].deleted;
    return p > 0 && !parts[p - 1].shots.empty() && !parts[p - 1].shots.back().deleted;
}

// The shot end that names station n of a part.
std::optional<ShotEnd> shotEndOf(int64_t sectionId, const CorrectedSection& part, int station) {
    if (station < 0) return std::nullopt;
    if (part.live.empty() && station == 0) {
        // A section without shots has its station 0 only.
        const ShotKey key = part.shots.empty() ? ShotKey{} : part.shots.front().key;
        return ShotEnd{sectionId, key, false};
    }
    const auto ref = part.stationRef(static_cast<std::size_t>(station));
    if (!ref) return std::nullopt;
    return ShotEnd{sectionId, ref->shot, ref->toStation};
}

// "P01.13" as the section was downloaded, for a station that is no longer in the cave.
std::string downloadedName(const std::string& surveyName, const ShotKey& key, bool toStation) {
    if (key.inserted == 0) {
        return cave::defaultStationName(surveyName, key.downloaded + (toStation ? 1 : 0));
    }
    return "the station typed by hand after " +
           cave::defaultStationName(surveyName, key.downloaded + 1);
}

// Binds a shot end at columns first, first + 1, first + 2 and first + 3.
void bindEnd(Statement& statement, int first, const ShotEnd& end) {
    statement.bind(first, end.sectionId)
        .bind(first + 1, int64_t{end.shot.downloaded})
        .bind(first + 2, int64_t{end.shot.inserted})
        .bind(first + 3, int64_t{end.toStation ? 1 : 0});
}

ShotEnd endFrom(const Statement& row, int first) {
    return ShotEnd{
        row.int64(first),
        ShotKey{static_cast<int>(row.int64(first + 1)), static_cast<int>(row.int64(first + 2))},
        row.int64(first + 3) != 0};
}

// One section of a cave as kept: a library section, or the part of it that
// starts at the shot `split`.
struct CaveRow {
    int64_t rowId = 0;
    int64_t sectionId = 0;  // the library section
    std::optional<ShotKey> split;
    std::string surveyName;
    int64_t tripId = 0;

    // How the cave names it: the library section id, or for a part split off
    // it the negative of its own id.
    int64_t caveSectionId() const { return split ? -rowId : sectionId; }
};

// Where a shot end is in the cave: a station of one of its sections, or why not.
struct Located {
    std::optional<StationRef> station;
    std::string surveyName;  // of the section it is in, when it is
    std::string problem;     // "no longer exists (shot deleted)"
};

// A cave's sections as kept and the corrected parts of their library
// sections (read once each), inside the caller's transaction or read.
class CaveParts {
public:
    CaveParts(Library& library, int64_t caveId)
        : db_(library.database()), caveId_(caveId), corrections_(library) {}

    // Every section of the cave, in the order they were added.
    const std::vector<CaveRow>& rows() {
        if (!all_) {
            all_ = rowsWhere("", 0);
            std::set<int64_t> read;  // sections whose rows were read on their own already
            for (const auto& [sectionId, rows] : bySection_) read.insert(sectionId);
            for (const CaveRow& row : *all_) {
                if (!read.contains(row.sectionId)) bySection_[row.sectionId].push_back(row);
            }
        }
        return *all_;
    }

    std::span<const CorrectedSection> partsOf(int64_t sectionId) {
        auto it = parts_.find(sectionId);
        if (it == parts_.end()) {
            it = parts_.emplace(sectionId, corrections_.corrected(sectionId)).first;
        }
        return it->second;
    }

    // The part a row is now; nothing when the split that made it was undone.
    std::optional<std::size_t> partIndex(const CaveRow& row) {
        const std::span<const CorrectedSection> parts = partsOf(row.sectionId);
        if (!row.split) return parts.empty() ? std::nullopt : std::optional<std::size_t>(0);
        for (std::size_t p = 1; p < parts.size(); ++p) {
            if (!parts[p].shots.empty() && parts[p].shots.front().key == *row.split) return p;
        }
        return std::nullopt;
    }

    const CaveRow* rowNamed(int64_t caveSectionId) {
        int64_t sectionId = caveSectionId;
        if (caveSectionId < 0) {
            Statement query =
                db_.prepare("SELECT section_id FROM cave_sections WHERE cave_id = ? AND id = ?");
            query.bind(1, caveId_).bind(2, -caveSectionId);
            if (!query.step()) return nullptr;
            sectionId = query.int64(0);
        }
        for (const CaveRow& row : rowsOf(sectionId)) {
            if (row.caveSectionId() == caveSectionId) return &row;
        }
        return nullptr;
    }

    const CaveRow* rowOfPart(int64_t sectionId, std::size_t part) {
        for (const CaveRow& row : rowsOf(sectionId)) {
            if (partIndex(row) == part) return &row;
        }
        return nullptr;
    }

    // The name a library section's stations are known by in the cave.
    std::string surveyNameOf(int64_t sectionId) {
        if (const CaveRow* row = rowOfPart(sectionId, 0)) return row->surveyName;
        if (!rowsOf(sectionId).empty()) return rowsOf(sectionId).front().surveyName;
        const std::span<const CorrectedSection> parts = partsOf(sectionId);
        return parts.empty() ? "section " + std::to_string(sectionId) : parts[0].originalName;
    }

    // The station of the cave a shot end names. Where a part starts the part
    // before it ends: that station is in whichever of the two the cave holds.
    Located locate(const ShotEnd& end) {
        const std::span<const CorrectedSection> parts = partsOf(end.sectionId);
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const CorrectedSection& part = parts[p];
            for (std::size_t i = 0; i < part.shots.size(); ++i) {
                if (part.shots[i].key != end.shot) continue;
                if (!endSurvives(parts, p, i, end.toStation)) {
                    return {std::nullopt, {}, "no longer exists (shot deleted)"};
                }
                const int from = liveBefore(part, i);
                const int station = end.toStation && !part.shots[i].deleted ? from + 1 : from;
                std::vector<std::pair<std::size_t, int>> places{{p, station}};
                if (station == 0 && p > 0) {
                    places.emplace_back(p - 1, static_cast<int>(parts[p - 1].live.size()));
                }
                if (station == static_cast<int>(part.live.size()) && p + 1 < parts.size()) {
                    places.emplace_back(p + 1, 0);
                }
                for (const auto& [where, number] : places) {
                    if (const CaveRow* row = rowOfPart(end.sectionId, where)) {
                        return {StationRef{row->caveSectionId(), number}, row->surveyName, {}};
                    }
                }
                if (p > 0) {
                    return {
                        std::nullopt,
                        {},
                        "was split off into " + part.section.name + ", which is not in the cave"};
                }
                return {
                    std::nullopt, {}, "is in " + part.section.name + ", which is not in the cave"};
            }
        }
        return {std::nullopt, {}, "no longer exists (its shot was taken out)"};
    }

    // The station of the cave, checked: its section is in the cave and has
    // that station as corrected. Gives the shot end the library keeps and the
    // station's default name.
    std::pair<ShotEnd, std::string> require(const StationRef& station) {
        const CaveRow* row = rowNamed(station.sectionId);
        if (!row) {
            throw CaveError("Section " + std::to_string(station.sectionId) +
                            " is not in the cave.");
        }
        const std::string name = cave::defaultStationName(row->surveyName, station.station);
        const auto part = partIndex(*row);
        if (!part) {
            throw CaveError(row->surveyName +
                            " is no longer a part of its section: the split that made it was "
                            "undone.");
        }
        const CorrectedSection& corrected = partsOf(row->sectionId)[*part];
        const auto end = shotEndOf(row->sectionId, corrected, station.station);
        if (!end) {
            throw CaveError("There is no station " + name + ": " + row->surveyName +
                            " has stations 0 to " + std::to_string(corrected.live.size()) + ".");
        }
        return {*end, name};
    }

private:
    std::vector<CaveRow> rowsWhere(const char* condition, int64_t value) {
        Statement query = db_.prepare(
            std::string("SELECT id, section_id, split_downloaded, split_inserted, survey_name, "
                        "trip_id FROM cave_sections WHERE cave_id = ?") +
            condition + " ORDER BY position");
        query.bind(1, caveId_);
        if (*condition) query.bind(2, value);
        std::vector<CaveRow> rows;
        while (query.step()) {
            CaveRow row;
            row.rowId = query.int64(0);
            row.sectionId = query.int64(1);
            if (!query.isNull(2)) {
                row.split =
                    ShotKey{static_cast<int>(query.int64(2)), static_cast<int>(query.int64(3))};
            }
            row.surveyName = query.text(4);
            row.tripId = query.int64(5);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // The cave's sections (parts) of one library section, read once.
    const std::vector<CaveRow>& rowsOf(int64_t sectionId) {
        auto it = bySection_.find(sectionId);
        if (it == bySection_.end()) {
            it = bySection_
                     .emplace(sectionId, all_ ? std::vector<CaveRow>()
                                              : rowsWhere(" AND section_id = ?", sectionId))
                     .first;
        }
        return it->second;
    }

    Database& db_;
    int64_t caveId_;
    CorrectionStore corrections_;
    std::optional<std::vector<CaveRow>> all_;
    std::map<int64_t, std::vector<CaveRow>> bySection_;
    std::map<int64_t, std::vector<CorrectedSection>> parts_;
};

// The survey names a cave's sections have, read once for a batch of sections
// added: each new one takes its section's name, made unique with "-2", "-3"
// ... (compared ignoring ASCII case). The counter goes on per name, so a
// thousand sections of one name are not counted from 2 each time.
class SurveyNames {
public:
    SurveyNames(Database& db, int64_t caveId) {
        Statement query = db.prepare("SELECT survey_name FROM cave_sections WHERE cave_id = ?");
        query.bind(1, caveId);
        while (query.step()) taken_.insert(asciiLower(query.textView(0)));
    }

    std::string take(const std::string& sectionName) {
        const std::string base = sanitizedSurveyName(sectionName);
        std::string candidate = base;
        int& counter = next_.try_emplace(asciiLower(base), 2).first->second;
        while (taken_.contains(asciiLower(candidate))) {
            candidate = base + "-" + std::to_string(counter++);
        }
        taken_.insert(asciiLower(candidate));
        return candidate;
    }

private:
    std::set<std::string> taken_;
    std::map<std::string, int> next_;
};

// A cave's trips by day and instrument, read once for a batch of sections
// added; a section goes to the first trip of its day and instrument, made
// when there is none.
class TripsByDay {
public:
    TripsByDay(Database& db, int64_t caveId) : db_(db), caveId_(caveId) {
        Statement query = db.prepare(
            "SELECT id, trip_date, instrument FROM cave_trips WHERE cave_id = ? ORDER BY id");
        query.bind(1, caveId);
        while (query.step()) {
            trips_.try_emplace({dayOf(query.text(1)), query.optionalText(2)}, query.int64(0));
        }
    }

    int64_t tripFor(const SectionFacts& facts, bool& made) {
        const auto key = std::pair{dayOf(facts.surveyed), facts.instrument};
        if (const auto it = trips_.find(key); it != trips_.end()) return it->second;
        Statement insert =
            db_.prepare("INSERT INTO cave_trips (cave_id, trip_date, instrument) VALUES (?, ?, ?)");
        insert.bind(1, caveId_).bind(2, textOf(facts.surveyed)).bind(3, facts.instrument);
        insert.run();
        made = true;
        const int64_t id = db_.lastInsertId();
        trips_.emplace(key, id);
        return id;
    }

private:
    Database& db_;
    int64_t caveId_;
    std::map<std::pair<std::string, std::optional<std::string>>, int64_t> trips_;
};

// Where a name in "SURVEY.N" form is a station's default name, the station it names.
std::optional<std::string> defaultNameHolder(Database& db, int64_t caveId,
                                             const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
    const std::string number = name.substr(dot + 1);
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    Statement query = db.prepare(
        "SELECT c.survey_name, s.shot_count FROM cave_sections c JOIN sections s "
        "ON s.id = c.section_id WHERE c.cave_id = ? AND lower(c.survey_name) = ?");
    query.bind(1, caveId).bind(2, textOf(asciiLower(name.substr(0, dot))));
    if (!query.step() || std::stoll(number) > query.int64(1)) return std::nullopt;
    return cave::defaultStationName(query.text(0), std::stoi(number));
}

Trip tripFrom(const Statement& row) {
    Trip trip;
    trip.id = row.int64(0);
    trip.date = parseDate(row.text(1));
    trip.instrument = row.optionalText(2);
    trip.notes = row.text(3);
    trip.calibration.declination = static_cast<Calibration::Declination>(row.int64(4));
    trip.calibration.declinationDegrees = row.real(5);
    trip.calibration.tapeOffset = row.real(6);
    trip.calibration.compassOffset = row.real(7);
    trip.calibration.depthOffset = row.real(8);
    return trip;
}

std::vector<Trip> tripsOf(Database& db, int64_t caveId) {
    std::vector<Trip> trips;
    Statement query = db.prepare(
        "SELECT id, trip_date, instrument, notes, declination_kind, declination_degrees, "
        "tape_offset_m, compass_offset_degrees, depth_offset_m FROM cave_trips "
        "WHERE cave_id = ? ORDER BY trip_date, id");
    query.bind(1, caveId);
    while (query.step()) trips.push_back(tripFrom(query));
    Statement team =
        db.prepare("SELECT name, roles FROM cave_team WHERE trip_id = ? ORDER BY position");
    for (Trip& trip : trips) {
        team.bind(1, trip.id);
        while (team.step()) trip.team.push_back({team.text(0), splitRoles(team.text(1))});
        team.reset();
    }
    return trips;
}

// The edit journal. Every cave edit keeps the rows of the cave (the cave, its
// trips and team, sections, joins, fixed points and station names) it took
// out and those it put in; undo puts the first back and takes the others out,
// redo the other way round. The rows go as they are, ids and all, so an edit
// undone leaves the cave exactly as it was and the ids the window holds stay
// good; a join keeps one row, whatever the size of the cave.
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

class SnapshotWriter {
public:
    void number(uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void bytes(std::span<const uint8_t> data) {
        number(data.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void text(std::string_view data) {
        bytes({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    }
    void byte(uint8_t value) { bytes_.push_back(value); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class SnapshotReader {
public:
    explicit SnapshotReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t number() {
        need(8);
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += 8;
        return value;
    }
    std::span<const uint8_t> bytes() {
        const uint64_t size = number();
        need(size);
        const auto data = bytes_.subspan(at_, size);
        at_ += size;
        return data;
    }
    std::string text() {
        const auto data = bytes();
        return {reinterpret_cast<const char*>(data.data()), data.size()};
    }
    uint8_t byte() {
        need(1);
        return bytes_[at_++];
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    void need(uint64_t size) const {
        if (size > bytes_.size() - at_) {
            throw CaveError(
                "The cave's edit history in the library is damaged: the edit cannot be undone.");
        }
    }
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

void deleteTableRows(Database& db, int64_t caveId, const CaveTable& table) {
    Statement remove =
        db.prepare(std::string("DELETE FROM ") + table.name + " WHERE " + table.where);
    remove.bind(1, caveId);
    remove.run();
}

// Inside the caller's transaction: the cave and everything of it.
void deleteCaveRows(Database& db, int64_t caveId) {
    for (auto table = std::rbegin(kCaveTables); table != std::rend(kCaveTables); ++table) {
        deleteTableRows(db, caveId, *table);
    }
}

using Row = std::vector<uint8_t>;  // a row's values, each with its type

// The order rows are kept sorted in: byte by byte, a prefix first. (Said
// with memcmp over the common length: GCC 12 at -O3 warns, wrongly, of an
// overread in the vectors' own three-way comparison.)
bool rowBefore(const Row& a, const Row& b) {
    const std::size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
    }
    return a.size() < b.size();
}

// The cave's rows of one table, sorted, and the table's column names.
struct TableContent {
    std::vector<std::string> columns;
    std::vector<Row> rows;

    bool operator==(const TableContent&) const = default;
};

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
    std::sort(content.rows.begin(), content.rows.end(), rowBefore);
    return content;
}

// The cave's rows, table by table (in kCaveTables' order).
std::vector<TableContent> caveRows(Database& db, int64_t caveId) {
    std::vector<TableContent> tables;
    for (const CaveTable& table : kCaveTables) tables.push_back(tableContent(db, caveId, table));
    return tables;
}

// Rows of `from` not in `without` (both sorted; a row twice counts twice).
std::vector<Row> rowsLess(const std::vector<Row>& from, const std::vector<Row>& without) {
    std::vector<Row> rest;
    std::set_difference(from.begin(), from.end(), without.begin(), without.end(),
                        std::back_inserter(rest), rowBefore);
    return rest;
}

// What an edit changed in one table: the rows it took out (kept as "before")
// or put in ("after"), with the table's column names.
struct TableChange {
    std::size_t table = 0;
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

std::vector<uint8_t> encodedChanges(const std::vector<TableChange>& changes) {
    SnapshotWriter out;
    for (const TableChange& change : changes) {
        out.number(change.table);
        out.number(change.columns.size());
        for (const std::string& column : change.columns) out.text(column);
        out.number(change.rows.size());
        for (const Row& row : change.rows) out.bytes(row);
    }
    return out.take();
}

std::vector<TableChange> decodedChanges(std::span<const uint8_t> bytes) {
    std::vector<TableChange> changes;
    SnapshotReader in(bytes);
    while (!in.done()) {
        TableChange change;
        change.table = static_cast<std::size_t>(in.number());
        if (change.table >= std::size(kCaveTables)) {
            throw CaveError("The cave's edit history in the library is damaged.");
        }
        const uint64_t columns = in.number();
        for (uint64_t c = 0; c < columns && !in.done(); ++c) change.columns.push_back(in.text());
        const uint64_t rows = in.number();
        for (uint64_t r = 0; r < rows && !in.done(); ++r) {
            const auto row = in.bytes();
            change.rows.emplace_back(row.begin(), row.end());
        }
        std::sort(change.rows.begin(), change.rows.end(), rowBefore);
        changes.push_back(std::move(change));
    }
    return changes;
}

// Inside the caller's transaction: one row into a table, with its values as kept.
void insertRow(Statement& insert, const std::vector<std::string>& columns, const Row& row,
               std::string& nameKey) {
    SnapshotReader values(row);
    std::vector<std::string> texts;  // kept alive until the row is in
    std::vector<std::vector<uint8_t>> blobs;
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
    std::map<std::size_t, std::pair<std::vector<Row>, std::vector<Row>>> byTable;  // out, in
    std::map<std::size_t, std::vector<std::string>> columnsOf;
    for (TableChange& change : decodedChanges(takeOut)) {
        columnsOf[change.table] = change.columns;
        byTable[change.table].first = std::move(change.rows);
    }
    for (TableChange& change : decodedChanges(putBack)) {
        columnsOf[change.table] = change.columns;
        byTable[change.table].second = std::move(change.rows);
    }
    std::map<std::size_t, std::vector<Row>> result;
    for (const auto& [index, rows] : byTable) {
        const TableContent now = tableContent(db, caveId, kCaveTables[index]);
        if (now.columns != columnsOf[index]) {
            throw CaveError("Cannot " + verb + " " + what +
                            ": it was made by a version of Quavin Link with other tables.");
        }
        std::vector<Row> kept = rowsLess(now.rows, rows.first);
        if (kept.size() + rows.first.size() != now.rows.size()) throw changedMeanwhile();
        if (rowsLess(rows.second, now.rows).size() != rows.second.size()) {
            throw changedMeanwhile();
        }
        kept.insert(kept.end(), rows.second.begin(), rows.second.end());
        result[index] = std::move(kept);
    }
    // A team goes before its trips: the trips tell whose team it is.
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
        deleteTableRows(db, caveId, kCaveTables[it->first]);
    }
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
                if (error.code() != SQLITE_CONSTRAINT) throw;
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

std::string caveNameOf(Database& db, int64_t caveId) {
    Statement query = db.prepare("SELECT name FROM caves WHERE id = ?");
    query.bind(1, caveId);
    if (!query.step()) throw CaveError("There is no cave " + std::to_string(caveId) + ".");
    return query.text(0);
}

// One cave edit, inside the caller's transaction: the cave's rows are read
// when it starts and when record() is called; an edit that changed nothing
// is not kept.
class CaveEdit {
public:
    CaveEdit(Database& db, int64_t caveId)
        : db_(db), caveId_(caveId), before_(caveRows(db, caveId)) {}

    // caveId: the cave made by the edit, when it made one.
    void record(const std::string& what, std::optional<int64_t> madeCave = std::nullopt) {
        if (madeCave) caveId_ = *madeCave;
        const std::vector<TableContent> after = caveRows(db_, caveId_);
        if (after == before_) return;
        std::vector<TableChange> out;
        std::vector<TableChange> in;
        for (std::size_t t = 0; t < after.size(); ++t) {
            if (after[t] == before_[t]) continue;
            out.push_back({t, before_[t].columns, rowsLess(before_[t].rows, after[t].rows)});
            in.push_back({t, after[t].columns, rowsLess(after[t].rows, before_[t].rows)});
        }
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
        Statement mark = db_.prepare("UPDATE cave_edit_state SET applied_up_to = ?");
        mark.bind(1, id);
        mark.run();
        Statement prune = db_.prepare("DELETE FROM cave_edits WHERE id <= ?");
        prune.bind(1, id - kKeptCaveEdits);
        prune.run();
    }

private:
    Database& db_;
    int64_t caveId_;
    std::vector<TableContent> before_;
};

// The cave a trip is in and the trip's day; CaveError for an unknown trip.
std::pair<int64_t, std::string> caveOfTrip(Database& db, int64_t tripId) {
    Statement query = db.prepare("SELECT cave_id, trip_date FROM cave_trips WHERE id = ?");
    query.bind(1, tripId);
    if (!query.step()) throw CaveError("There is no trip " + std::to_string(tripId) + ".");
    return {query.int64(0), dayOf(query.text(1))};
}

// A station as the caver reads it now, or as it was downloaded when it is lost.
std::string endName(CaveParts& parts, const ShotEnd& end) {
    const Located at = parts.locate(end);
    if (at.station) return cave::defaultStationName(at.surveyName, at.station->station);
    return downloadedName(parts.surveyNameOf(end.sectionId), end.shot, end.toStation);
}

// "P01", "P01 and P02", "P01, P02 and P03", or "5 sections".
std::string listed(const std::vector<std::string>& items, const char* many) {
    if (items.size() > 3) return std::to_string(items.size()) + " " + many;
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

CaveStore::CaveStore(Library& library) : library_(library) {}

std::vector<CaveListing> CaveStore::caves() {
    return guarded(library_, [](Database& db) {
        std::vector<CaveListing> list;
        Statement query = db.prepare(
            "SELECT c.id, c.name, (SELECT count(*) FROM cave_sections s WHERE s.cave_id = c.id), "
            "(SELECT count(*) FROM cave_trips t WHERE t.cave_id = c.id) FROM caves c "
            "ORDER BY c.name_key");
        while (query.step()) {
            list.push_back({query.int64(0), query.text(1), static_cast<std::size_t>(query.int64(2)),
                            static_cast<std::size_t>(query.int64(3))});
        }
        return list;
    });
}

std::optional<int64_t> CaveStore::caveId(const std::string& name) {
    return guarded(library_, [&](Database& db) -> std::optional<int64_t> {
        Statement query = db.prepare("SELECT id FROM caves WHERE name_key = ?");
        query.bind(1, textOf(asciiLower(trimmed(name))));
        if (!query.step()) return std::nullopt;
        return query.int64(0);
    });
}

namespace {

// Inside the caller's transaction.
int64_t insertCave(Database& db, const std::string& name) {
    Statement clash = db.prepare("SELECT name FROM caves WHERE name_key = ?");
    clash.bind(1, textOf(asciiLower(name)));
    if (clash.step()) throw CaveError("There is already a cave named \"" + clash.text(0) + "\".");
    Statement insert = db.prepare("INSERT INTO caves (name, name_key) VALUES (?, ?)");
    insert.bind(1, textOf(name)).bind(2, textOf(asciiLower(name)));
    insert.run();
    return db.lastInsertId();
}

// Inside the caller's transaction.
// `names`, when given, gets the survey names of the sections added.
CaveAddResult insertParts(Library& library, int64_t caveId, std::span<const SectionPart> parts,
                          std::vector<std::string>* names = nullptr) {
    Database& db = library.database();
    requireCave(db, caveId);
    CorrectionStore corrections(library);
    CaveAddResult result;
    Statement known = db.prepare(
        "SELECT 1 FROM cave_sections WHERE cave_id = ? AND section_id = ? AND split_downloaded "
        "IS ? AND split_inserted IS ?");
    Statement insert = db.prepare(
        "INSERT INTO cave_sections (cave_id, section_id, split_downloaded, split_inserted, "
        "position, survey_name, trip_id) VALUES (?, ?, ?, ?, ?, ?, ?)");
    Statement last =
        db.prepare("SELECT coalesce(max(position), 0) FROM cave_sections WHERE cave_id = ?");
    last.bind(1, caveId);
    int64_t position = last.step() ? last.int64(0) : 0;
    SurveyNames surveyNames(db, caveId);
    TripsByDay trips(db, caveId);
    for (const SectionPart& wanted : parts) {
        const auto facts = sectionFacts(db, wanted.sectionId);
        if (!facts) {
            throw CaveError("There is no section " + std::to_string(wanted.sectionId) +
                            " in the library: nothing was added.");
        }
        std::string name = facts->name;
        std::optional<std::string> splitDownloaded, splitInserted;  // NULL: the first part
        if (wanted.part > 0) {
            const std::vector<CorrectedSection> corrected = corrections.corrected(wanted.sectionId);
            const auto part = static_cast<std::size_t>(wanted.part);
            if (part >= corrected.size() || corrected[part].shots.empty()) {
                throw CaveError("Section " + std::to_string(wanted.sectionId) + " has no part " +
                                std::to_string(wanted.part + 1) + " (it is in " +
                                std::to_string(corrected.size()) +
                                (corrected.size() == 1 ? " part" : " parts") +
                                "): nothing was added.");
            }
            const ShotKey split = corrected[part].shots.front().key;
            splitDownloaded = std::to_string(split.downloaded);
            splitInserted = std::to_string(split.inserted);
            name = corrected[part].section.name;
        }
        known.bind(1, caveId).bind(2, wanted.sectionId).bind(3, splitDownloaded);
        known.bind(4, splitInserted);
        const bool there = known.step();
        known.reset();
        if (there) {
            ++result.alreadyThere;
            continue;
        }
        bool madeTrip = false;
        const int64_t tripId = trips.tripFor(*facts, madeTrip);
        result.newTrips += madeTrip ? 1 : 0;
        insert.bind(1, caveId).bind(2, wanted.sectionId).bind(3, splitDownloaded);
        insert.bind(4, splitInserted).bind(5, ++position);
        const std::string surveyName = surveyNames.take(name);
        insert.bind(6, textOf(surveyName)).bind(7, tripId);
        insert.run();
        if (names) names->push_back(surveyName);
        insert.reset();
        ++result.added;
    }
    return result;
}

std::vector<SectionPart> wholeSections(std::span<const int64_t> sectionIds) {
    std::vector<SectionPart> parts;
    for (const int64_t id : sectionIds) parts.push_back({id, 0});
    return parts;
}

}  // namespace

int64_t CaveStore::createCave(const std::string& text) {
    return createCave(text, {}).first;
}

std::pair<int64_t, CaveAddResult> CaveStore::createCave(const std::string& text,
                                                        std::span<const int64_t> sectionIds) {
    const std::string name = checkedName(text, "cave");
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, 0);
        const int64_t id = insertCave(db, name);
        std::vector<std::string> names;
        const CaveAddResult added = insertParts(library_, id, wholeSections(sectionIds), &names);
        edit.record(
            "create cave " + name + (names.empty() ? "" : " with " + listed(names, "sections")),
            id);
        transaction.commit();
        return std::pair{id, added};
    });
}

CaveAddResult CaveStore::addSections(int64_t caveId, std::span<const int64_t> sectionIds) {
    return addParts(caveId, wholeSections(sectionIds));
}

CaveAddResult CaveStore::addParts(int64_t caveId, std::span<const SectionPart> parts) {
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        std::vector<std::string> names;
        const CaveAddResult result = insertParts(library_, caveId, parts, &names);
        edit.record("add " + listed(names, "sections") + " to " + caveNameOf(db, caveId));
        transaction.commit();
        return result;
    });
}

std::vector<int64_t> CaveStore::tripOf(int64_t sectionId) {
    return guarded(library_, [&](Database& db) {
        std::vector<int64_t> ids;
        const auto facts = sectionFacts(db, sectionId);
        if (!facts) return ids;
        Statement query = db.prepare(
            "SELECT s.id FROM sections s LEFT JOIN downloads d ON d.id = s.first_download "
            "WHERE substr(s.surveyed, 1, 10) = ? "
            "AND coalesce(d.instrument_serial, d.instrument_name) IS ? ORDER BY s.surveyed, s.id");
        query.bind(1, textOf(dayOf(facts->surveyed))).bind(2, facts->instrument);
        while (query.step()) ids.push_back(query.int64(0));
        return ids;
    });
}

void CaveStore::updateTrip(const Trip& trip) {
    for (const cave::TeamMember& member : trip.team) {
        check(cave::teamMemberProblem(checkedName(member.name, "team member")));
        for (const std::string& role : member.roles) check(nameProblem(role, "A role"));
    }
    if (trip.instrument) check(nameProblem(*trip.instrument, "An instrument's name"));
    check(textProblem(trip.notes, "A trip note"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const auto [caveId, day] = caveOfTrip(db, trip.id);
        CaveEdit edit(db, caveId);
        Statement update = db.prepare(
            "UPDATE cave_trips SET trip_date = ?, instrument = ?, notes = ? WHERE id = ?");
        update.bind(1, textOf(trip.date.formatIsoMillis()))
            .bind(2, trip.instrument)
            .bind(3, textOf(trip.notes));
        update.bind(4, trip.id);
        update.run();
        if (sqlite3_changes(db.handle()) == 0) {
            throw CaveError("There is no trip " + std::to_string(trip.id) + ".");
        }
        Statement clear = db.prepare("DELETE FROM cave_team WHERE trip_id = ?");
        clear.bind(1, trip.id);
        clear.run();
        Statement insert = db.prepare(
            "INSERT INTO cave_team (trip_id, position, name, roles) VALUES (?, ?, ?, ?)");
        for (std::size_t i = 0; i < trip.team.size(); ++i) {
            insert.bind(1, trip.id).bind(2, static_cast<int64_t>(i));
            insert.bind(3, textOf(trimmed(trip.team[i].name)))
                .bind(4, textOf(joinedRoles(trip.team[i].roles)));
            insert.run();
            insert.reset();
        }
        edit.record("edit the trip of " + day + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

void CaveStore::setCalibration(int64_t tripId, const Calibration& calibration) {
    check(cave::calibrationProblem(calibration));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const auto [caveId, day] = caveOfTrip(db, tripId);
        CaveEdit edit(db, caveId);
        Statement update = db.prepare(
            "UPDATE cave_trips SET declination_kind = ?, declination_degrees = ?, "
            "tape_offset_m = ?, compass_offset_degrees = ?, depth_offset_m = ? WHERE id = ?");
        update.bind(1, static_cast<int64_t>(calibration.declination));
        update.bind(2, calibration.declinationDegrees).bind(3, calibration.tapeOffset);
        update.bind(4, calibration.compassOffset).bind(5, calibration.depthOffset).bind(6, tripId);
        update.run();
        edit.record("calibrate the trip of " + day + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

void CaveStore::renameStation(int64_t caveId, const StationRef& station, const std::string& text) {
    const std::string name = trimmed(text);
    check(nameProblem(name, "A station name"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        const auto [end, ownDefault] = parts.require(station);
        // Every name the station has goes, whichever shot end it was given on.
        Statement names = db.prepare(
            "SELECT section_id, shot_downloaded, shot_inserted, to_station FROM "
            "cave_station_names WHERE cave_id = ? AND section_id = ?");
        names.bind(1, caveId).bind(2, end.sectionId);
        std::vector<ShotEnd> same;
        while (names.step()) {
            const ShotEnd named = endFrom(names, 0);
            if (parts.locate(named).station == station) same.push_back(named);
        }
        Statement clear = db.prepare(
            "DELETE FROM cave_station_names WHERE cave_id = ? AND section_id = ? AND "
            "shot_downloaded = ? AND shot_inserted = ? AND to_station = ?");
        for (const ShotEnd& named : same) {
            clear.bind(1, caveId);
            bindEnd(clear, 2, named);
            clear.run();
            clear.reset();
        }
        if (!name.empty() && asciiLower(name) != asciiLower(ownDefault)) {
            Statement taken = db.prepare(
                "SELECT section_id, shot_downloaded, shot_inserted, to_station FROM "
                "cave_station_names WHERE cave_id = ? AND name_key = ?");
            taken.bind(1, caveId).bind(2, textOf(asciiLower(name)));
            if (taken.step()) {
                const ShotEnd other = endFrom(taken, 0);
                const Located at = parts.locate(other);
                if (at.station) {
                    throw CaveError("\"" + name + "\" is already the name of " +
                                    cave::defaultStationName(at.surveyName, at.station->station) +
                                    ".");
                }
                // The station that had it is gone (its warning said so): the
                // caver gives the name to another station.
                taken.reset();
                clear.bind(1, caveId);
                bindEnd(clear, 2, other);
                clear.run();
                clear.reset();
            }
            if (const auto holder = defaultNameHolder(db, caveId, name)) {
                throw CaveError("\"" + name + "\" is already the name of " + *holder + ".");
            }
            Statement insert = db.prepare(
                "INSERT INTO cave_station_names (cave_id, section_id, shot_downloaded, "
                "shot_inserted, to_station, name, name_key) VALUES (?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, caveId);
            bindEnd(insert, 2, end);
            insert.bind(6, textOf(name)).bind(7, textOf(asciiLower(name)));
            insert.run();
        }
        const bool cleared = name.empty() || asciiLower(name) == asciiLower(ownDefault);
        edit.record((cleared ? "clear the name of " + ownDefault
                             : "name " + ownDefault + " \"" + name + "\"") +
                    " in " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

namespace {

// Inside the caller's transaction: one join checked and kept.
// `words` gets "P02.0 = P01.13".
int64_t insertJoin(Database& db, int64_t caveId, CaveParts& parts, const StationRef& a,
                   const StationRef& b, std::vector<std::string>& words) {
    const auto [endA, nameA] = parts.require(a);
    const auto [endB, nameB] = parts.require(b);
    if (a == b) throw CaveError("A station cannot be joined to itself (" + nameA + ").");
    Statement known = db.prepare(
        "SELECT a_section, a_shot_downloaded, a_shot_inserted, a_to_station, b_section, "
        "b_shot_downloaded, b_shot_inserted, b_to_station FROM cave_joins WHERE cave_id = ? "
        "AND ((a_section = ?2 AND b_section = ?3) OR (a_section = ?3 AND b_section = ?2))");
    known.bind(1, caveId).bind(2, endA.sectionId).bind(3, endB.sectionId);
    while (known.step()) {
        const ShotEnd x = endFrom(known, 0);
        const ShotEnd y = endFrom(known, 4);
        if ((x == endA && y == endB) || (x == endB && y == endA)) {
            throw CaveError(nameA + " is already joined to " + nameB + ".");
        }
    }
    Statement insert = db.prepare(
        "INSERT INTO cave_joins (cave_id, a_section, a_shot_downloaded, a_shot_inserted, "
        "a_to_station, b_section, b_shot_downloaded, b_shot_inserted, b_to_station) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, caveId);
    bindEnd(insert, 2, endA);
    bindEnd(insert, 6, endB);
    insert.run();
    words.push_back(nameA + " = " + nameB);
    return db.lastInsertId();
}

}  // namespace

int64_t CaveStore::addJoin(int64_t caveId, const StationRef& a, const StationRef& b) {
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        std::vector<std::string> words;
        const int64_t id = insertJoin(db, caveId, parts, a, b, words);
        edit.record("join " + words.front() + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return id;
    });
}

std::vector<int64_t> CaveStore::addJoins(int64_t caveId,
                                         std::span<const std::pair<StationRef, StationRef>> pairs) {
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        requireCave(db, caveId);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        std::vector<int64_t> ids;
        std::vector<std::string> words;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            try {
                ids.push_back(
                    insertJoin(db, caveId, parts, pairs[i].first, pairs[i].second, words));
            } catch (const CaveError& error) {
                throw CaveJoinError(i, error.what());
            }
        }
        edit.record("join " + listed(words, "pairs of stations") + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return ids;
    });
}

void CaveStore::removeJoin(int64_t caveId, int64_t joinId) {
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        Statement join = db.prepare(
            "SELECT a_section, a_shot_downloaded, a_shot_inserted, a_to_station, b_section, "
            "b_shot_downloaded, b_shot_inserted, b_to_station FROM cave_joins WHERE cave_id = ? "
            "AND id = ?");
        join.bind(1, caveId).bind(2, joinId);
        if (!join.step()) {
            throw CaveError("There is no join " + std::to_string(joinId) + " in the cave.");
        }
        CaveParts parts(library_, caveId);
        const std::string words =
            endName(parts, endFrom(join, 0)) + " = " + endName(parts, endFrom(join, 4));
        CaveEdit edit(db, caveId);
        Statement remove = db.prepare("DELETE FROM cave_joins WHERE cave_id = ? AND id = ?");
        remove.bind(1, caveId).bind(2, joinId);
        remove.run();
        edit.record("unjoin " + words + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

int64_t CaveStore::addFixedPoint(int64_t caveId, const FixedPoint& point) {
    check(cave::fixedPointProblem(point));
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        const auto [end, name] = parts.require(point.station);
        // Checked against every point kept, its station lost or not: it comes back with it.
        std::vector<FixedPoint> others;
        Statement kept = db.prepare("SELECT kind, epsg FROM cave_fixed_points WHERE cave_id = ?");
        kept.bind(1, caveId);
        while (kept.step()) {
            FixedPoint other;
            other.kind = static_cast<FixedPoint::Kind>(kept.int64(0));
            other.epsg = static_cast<int>(kept.int64(1));
            others.push_back(other);
        }
        check(cave::fixedPointClash(point, others));
        Statement known = db.prepare(
            "SELECT 1 FROM cave_fixed_points WHERE cave_id = ? AND section_id = ? AND "
            "shot_downloaded = ? AND shot_inserted = ? AND to_station = ?");
        known.bind(1, caveId);
        bindEnd(known, 2, end);
        if (known.step()) throw CaveError(name + " is already fixed.");
        Statement insert = db.prepare(
            "INSERT INTO cave_fixed_points (cave_id, section_id, shot_downloaded, shot_inserted, "
            "to_station, kind, epsg, x, y, z) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, caveId);
        bindEnd(insert, 2, end);
        insert.bind(6, static_cast<int64_t>(point.kind)).bind(7, int64_t{point.epsg});
        insert.bind(8, point.x).bind(9, point.y).bind(10, point.z);
        insert.run();
        const int64_t id = db.lastInsertId();
        edit.record("fix " + name + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return id;
    });
}

void CaveStore::removeFixedPoint(int64_t caveId, int64_t fixedPointId) {
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        Statement point = db.prepare(
            "SELECT section_id, shot_downloaded, shot_inserted, to_station FROM "
            "cave_fixed_points WHERE cave_id = ? AND id = ?");
        point.bind(1, caveId).bind(2, fixedPointId);
        if (!point.step()) {
            throw CaveError("There is no fixed point " + std::to_string(fixedPointId) +
                            " in the cave.");
        }
        CaveParts parts(library_, caveId);
        const std::string name = endName(parts, endFrom(point, 0));
        CaveEdit edit(db, caveId);
        Statement remove = db.prepare("DELETE FROM cave_fixed_points WHERE cave_id = ? AND id = ?");
        remove.bind(1, caveId).bind(2, fixedPointId);
        remove.run();
        edit.record("unfix " + name + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

namespace {

// Comment lines of the exports: a control character would end the comment.
std::vector<std::string> oneLineEach(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        }
    }
    return lines;
}

}  // namespace

namespace {

// The cave's sections with their shots as corrected; a part whose split was
// undone is left out with a warning. One at a time, so that a section whose
// bytes no longer decode is named instead of shifting the rest.
std::vector<cave::CaveSection> sectionsOfCave(CaveParts& parts,
                                              std::vector<cave::ReferenceWarning>* warnings) {
    std::vector<cave::CaveSection> sections;
    for (const CaveRow& row : parts.rows()) {
        const std::span<const CorrectedSection> sectionParts = parts.partsOf(row.sectionId);
        if (sectionParts.empty()) {
            throw CaveError(
                "Section " + row.surveyName +
                " of the cave cannot be read from the library; run quavin library check.");
        }
        const auto part = parts.partIndex(row);
        if (!part) {
            if (warnings) {
                warnings->push_back({cave::ReferenceWarning::Kind::Section, row.rowId,
                                     "section " + row.surveyName + ": the part of " +
                                         sectionParts[0].section.name +
                                         " it was is no longer split off (the split was undone)"});
            }
            continue;
        }
        cave::CaveSection section;
        section.sectionId = row.caveSectionId();
        section.librarySectionId = row.sectionId;
        section.part = static_cast<int>(*part);
        section.surveyName = row.surveyName;
        section.tripId = row.tripId;
        section.corrections = oneLineEach(changeLines(sectionParts[*part]));
        section.notes = notesOf(sectionParts[*part]);
        section.section = sectionParts[*part].section;
        sections.push_back(std::move(section));
    }
    return sections;
}

// Resolves the references the library keeps against the cave's sections as
// corrected: those that name a station of the cave go into it, the others
// become warnings naming them.
class ReferenceResolver {
public:
    ReferenceResolver(cave::Cave& cave, CaveParts& parts) : cave_(cave), parts_(parts) {}

    void join(int64_t id, const ShotEnd& a, const ShotEnd& b) {
        const Located at = parts_.locate(a);
        const Located bt = parts_.locate(b);
        const std::string what = "join " + name(a, at) + " = " + name(b, bt) + ": ";
        if (!at.station || !bt.station) {
            const bool aLost = !at.station;
            warn(cave::ReferenceWarning::Kind::Join, id,
                 what + problem(aLost ? a : b, aLost ? at : bt));
            return;
        }
        if (*at.station == *bt.station) {
            warn(cave::ReferenceWarning::Kind::Join, id,
                 what + "the two are now one station (shot deleted between them)");
            return;
        }
        cave_.joins.push_back({id, *at.station, *bt.station});
    }

    void fixedPoint(cave::FixedPoint point, const ShotEnd& end) {
        const Located at = parts_.locate(end);
        const std::string what = "fixed point at " + name(end, at) + ": ";
        if (!at.station) {
            warn(cave::ReferenceWarning::Kind::FixedPoint, point.id, what + problem(end, at));
            return;
        }
        point.station = *at.station;
        for (const cave::FixedPoint& other : cave_.fixedPoints) {
            if (other.station == point.station) {
                warn(cave::ReferenceWarning::Kind::FixedPoint, point.id,
                     what + "the station is fixed already");
                return;
            }
        }
        cave_.fixedPoints.push_back(point);
    }

    void stationName(const std::string& given, const ShotEnd& end) {
        const Located at = parts_.locate(end);
        const std::string what = "name \"" + given + "\" of " + name(end, at) + ": ";
        if (!at.station) {
            warn(cave::ReferenceWarning::Kind::StationName, 0, what + problem(end, at));
            return;
        }
        for (const cave::StationName& other : cave_.stationNames) {
            if (other.station == *at.station) {
                warn(cave::ReferenceWarning::Kind::StationName, 0,
                     what + "the station is named \"" + other.name + "\" already");
                return;
            }
        }
        cave_.stationNames.push_back({*at.station, given});
    }

private:
    // The station as the caver reads it now, or as it was downloaded when it is lost.
    std::string name(const ShotEnd& end, const Located& at) {
        if (at.station) return cave::defaultStationName(at.surveyName, at.station->station);
        return downloadedName(parts_.surveyNameOf(end.sectionId), end.shot, end.toStation);
    }

    std::string problem(const ShotEnd& end, const Located& at) {
        return "station " + name(end, at) + " " + at.problem;
    }

    void warn(cave::ReferenceWarning::Kind kind, int64_t id, std::string text) {
        cave_.referenceWarnings.push_back({kind, id, std::move(text)});
    }

    cave::Cave& cave_;
    CaveParts& parts_;
};

}  // namespace

std::vector<cave::CaveSection> CaveStore::caveSections(int64_t caveId) {
    return guarded(library_, [&](Database&) {
        CaveParts parts(library_, caveId);
        return sectionsOfCave(parts, nullptr);
    });
}

cave::Cave CaveStore::load(int64_t caveId) {
    cave::Cave cave;
    guarded(library_, [&](Database& db) {
        Statement query = db.prepare("SELECT id, name FROM caves WHERE id = ?");
        query.bind(1, caveId);
        if (!query.step()) throw CaveError("There is no cave " + std::to_string(caveId) + ".");
        cave.id = query.int64(0);
        cave.name = query.text(1);
        cave.trips = tripsOf(db, caveId);
        return 0;
    });
    guarded(library_, [&](Database& db) {
        CaveParts parts(library_, caveId);
        cave.sections = sectionsOfCave(parts, &cave.referenceWarnings);
        ReferenceResolver resolver(cave, parts);
        Statement joins = db.prepare(
            "SELECT id, a_section, a_shot_downloaded, a_shot_inserted, a_to_station, b_section, "
            "b_shot_downloaded, b_shot_inserted, b_to_station FROM cave_joins WHERE cave_id = ? "
            "ORDER BY id");
        joins.bind(1, caveId);
        while (joins.step()) resolver.join(joins.int64(0), endFrom(joins, 1), endFrom(joins, 5));
        Statement fixed = db.prepare(
            "SELECT id, section_id, shot_downloaded, shot_inserted, to_station, kind, epsg, x, y, "
            "z FROM cave_fixed_points WHERE cave_id = ? ORDER BY id");
        fixed.bind(1, caveId);
        while (fixed.step()) {
            FixedPoint point;
            point.id = fixed.int64(0);
            point.kind = static_cast<FixedPoint::Kind>(fixed.int64(5));
            point.epsg = static_cast<int>(fixed.int64(6));
            point.x = fixed.real(7);
            point.y = fixed.real(8);
            point.z = fixed.real(9);
            resolver.fixedPoint(point, endFrom(fixed, 1));
        }
        Statement names = db.prepare(
            "SELECT section_id, shot_downloaded, shot_inserted, to_station, name FROM "
            "cave_station_names WHERE cave_id = ? ORDER BY section_id, shot_downloaded, "
            "shot_inserted, to_station");
        names.bind(1, caveId);
        while (names.step()) resolver.stationName(names.text(4), endFrom(names, 0));
        return 0;
    });
    std::sort(cave.stationNames.begin(), cave.stationNames.end(),
              [](const cave::StationName& a, const cave::StationName& b) {
                  return a.station < b.station;
              });
    return cave;
}

void CaveStore::renameCave(int64_t caveId, const std::string& text) {
    const std::string name = checkedName(text, "cave");
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const std::string old = caveNameOf(db, caveId);
        CaveEdit edit(db, caveId);
        Statement clash = db.prepare("SELECT name FROM caves WHERE name_key = ? AND id <> ?");
        clash.bind(1, textOf(asciiLower(name))).bind(2, caveId);
        if (clash.step()) {
            throw CaveError("There is already a cave named \"" + clash.text(0) + "\".");
        }
        Statement update = db.prepare("UPDATE caves SET name = ?, name_key = ? WHERE id = ?");
        update.bind(1, textOf(name)).bind(2, textOf(asciiLower(name))).bind(3, caveId);
        update.run();
        edit.record("rename cave " + old + " to " + name);
        transaction.commit();
        return 0;
    });
}

void CaveStore::deleteCave(int64_t caveId) {
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const std::string name = caveNameOf(db, caveId);
        CaveEdit edit(db, caveId);
        deleteCaveRows(db, caveId);
        edit.record("delete cave " + name);
        transaction.commit();
        return 0;
    });
}

namespace {

// What removing a section from its cave takes: the joins with a station in
// it, the fixed points and station names on it. A reference whose station is
// lost goes with the section it was made on, when that is the cave's only
// part of its library section.
struct Removal {
    SectionRemoval words;
    CaveRow row;
    std::vector<int64_t> joins;
    std::vector<int64_t> fixedPoints;
    std::vector<ShotEnd> stationNames;
};

Removal removalOf(Database& db, CaveParts& parts, int64_t caveId, int64_t sectionId) {
    requireCave(db, caveId);
    const CaveRow* found = parts.rowNamed(sectionId);
    if (!found) {
        throw CaveError("Section " + std::to_string(sectionId) + " is not in the cave.");
    }
    Removal removal;
    removal.row = *found;
    removal.words.section = removal.row.surveyName;
    const std::vector<CaveRow>& rows = parts.rows();
    const bool onlyPart = std::count_if(rows.begin(), rows.end(), [&](const CaveRow& row) {
                              return row.sectionId == removal.row.sectionId;
                          }) == 1;
    const auto inSection = [&](const ShotEnd& end) {
        const Located at = parts.locate(end);
        if (at.station) return at.station->sectionId == removal.row.caveSectionId();
        return onlyPart && end.sectionId == removal.row.sectionId;
    };
    Statement joins = db.prepare(
        "SELECT id, a_section, a_shot_downloaded, a_shot_inserted, a_to_station, b_section, "
        "b_shot_downloaded, b_shot_inserted, b_to_station FROM cave_joins WHERE cave_id = ? "
        "ORDER BY id");
    joins.bind(1, caveId);
    while (joins.step()) {
        const ShotEnd a = endFrom(joins, 1);
        const ShotEnd b = endFrom(joins, 5);
        if (!inSection(a) && !inSection(b)) continue;
        removal.joins.push_back(joins.int64(0));
        removal.words.joins.push_back(endName(parts, a) + " = " + endName(parts, b));
    }
    Statement fixed = db.prepare(
        "SELECT id, section_id, shot_downloaded, shot_inserted, to_station FROM "
        "cave_fixed_points WHERE cave_id = ? ORDER BY id");
    fixed.bind(1, caveId);
    while (fixed.step()) {
        const ShotEnd end = endFrom(fixed, 1);
        if (!inSection(end)) continue;
        removal.fixedPoints.push_back(fixed.int64(0));
        removal.words.fixedPoints.push_back(endName(parts, end));
    }
    Statement names = db.prepare(
        "SELECT section_id, shot_downloaded, shot_inserted, to_station, name FROM "
        "cave_station_names WHERE cave_id = ? AND section_id = ? ORDER BY shot_downloaded, "
        "shot_inserted, to_station");
    names.bind(1, caveId).bind(2, removal.row.sectionId);
    while (names.step()) {
        const ShotEnd end = endFrom(names, 0);
        if (!inSection(end)) continue;
        removal.stationNames.push_back(end);
        removal.words.stationNames.push_back("\"" + names.text(4) + "\" (" + endName(parts, end) +
                                             ")");
    }
    return removal;
}

}  // namespace

SectionRemoval CaveStore::sectionRemoval(int64_t caveId, int64_t sectionId) {
    return guarded(library_, [&](Database& db) {
        CaveParts parts(library_, caveId);
        return removalOf(db, parts, caveId, sectionId).words;
    });
}

void CaveStore::removeSection(int64_t caveId, int64_t sectionId) {
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        const Removal removal = removalOf(db, parts, caveId, sectionId);
        Statement join = db.prepare("DELETE FROM cave_joins WHERE id = ?");
        for (const int64_t id : removal.joins) {
            join.bind(1, id).run();
            join.reset();
        }
        Statement fixed = db.prepare("DELETE FROM cave_fixed_points WHERE id = ?");
        for (const int64_t id : removal.fixedPoints) {
            fixed.bind(1, id).run();
            fixed.reset();
        }
        Statement name = db.prepare(
            "DELETE FROM cave_station_names WHERE cave_id = ? AND section_id = ? AND "
            "shot_downloaded = ? AND shot_inserted = ? AND to_station = ?");
        for (const ShotEnd& end : removal.stationNames) {
            name.bind(1, caveId);
            bindEnd(name, 2, end);
            name.run();
            name.reset();
        }
        Statement section = db.prepare("DELETE FROM cave_sections WHERE id = ?");
        section.bind(1, removal.row.rowId).run();
        // Its trip goes with the last section on it.
        Statement others = db.prepare("SELECT 1 FROM cave_sections WHERE trip_id = ?");
        others.bind(1, removal.row.tripId);
        if (!others.step()) {
            Statement team = db.prepare("DELETE FROM cave_team WHERE trip_id = ?");
            team.bind(1, removal.row.tripId).run();
            Statement trip = db.prepare("DELETE FROM cave_trips WHERE id = ?");
            trip.bind(1, removal.row.tripId).run();
        }
        edit.record("remove " + removal.row.surveyName + " from " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

namespace {

// The edit undo() (or redo()) would take back (or make again): its id, cave,
// words, the rows it takes out and the rows it puts back.
struct JournalEntry {
    int64_t id = 0;
    CaveEditStep step;
    std::vector<uint8_t> found;
    std::vector<uint8_t> rows;
};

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
        mark.bind(1, undo ? entry->id - 1 : entry->id).run();
        transaction.commit();
        return entry->step;
    });
}

}  // namespace

std::optional<CaveEditStep> CaveStore::undo() {
    return takeStep(library_, true);
}

std::optional<CaveEditStep> CaveStore::redo() {
    return takeStep(library_, false);
}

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
