#include "cavestore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "asciitext.h"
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

struct CaveSectionRow {
    std::string surveyName;
    int64_t shots = 0;
};

std::optional<CaveSectionRow> caveSectionRow(Database& db, int64_t caveId, int64_t sectionId) {
    Statement query = db.prepare(
        "SELECT c.survey_name, s.shot_count FROM cave_sections c JOIN sections s "
        "ON s.id = c.section_id WHERE c.cave_id = ? AND c.section_id = ?");
    query.bind(1, caveId).bind(2, sectionId);
    if (!query.step()) return std::nullopt;
    return CaveSectionRow{query.text(0), query.int64(1)};
}

// A station of the cave: its section is in the cave and a section of n shots
// has stations 0 to n. Gives the station's default name.
std::string requireStation(Database& db, int64_t caveId, const StationRef& station) {
    const auto row = caveSectionRow(db, caveId, station.sectionId);
    if (!row) {
        throw CaveError("Section " + std::to_string(station.sectionId) + " is not in the cave.");
    }
    const std::string name = cave::defaultStationName(row->surveyName, station.station);
    if (station.station < 0 || station.station > row->shots) {
        throw CaveError("There is no station " + name + ": " + row->surveyName +
                        " has stations 0 to " + std::to_string(row->shots) + ".");
    }
    return name;
}

std::string uniqueSurveyName(Database& db, int64_t caveId, const std::string& sectionName) {
    std::set<std::string> taken;
    Statement query = db.prepare("SELECT survey_name FROM cave_sections WHERE cave_id = ?");
    query.bind(1, caveId);
    while (query.step()) taken.insert(asciiLower(query.textView(0)));
    const std::string base = sanitizedSurveyName(sectionName);
    std::string candidate = base;
    for (int counter = 2; taken.contains(asciiLower(candidate)); ++counter) {
        candidate = base + "-" + std::to_string(counter);
    }
    return candidate;
}

int64_t tripFor(Database& db, int64_t caveId, const SectionFacts& facts, bool& made) {
    Statement find = db.prepare(
        "SELECT id FROM cave_trips WHERE cave_id = ? AND substr(trip_date, 1, 10) = ? "
        "AND instrument IS ? ORDER BY id LIMIT 1");
    find.bind(1, caveId).bind(2, textOf(dayOf(facts.surveyed))).bind(3, facts.instrument);
    if (find.step()) return find.int64(0);
    Statement insert =
        db.prepare("INSERT INTO cave_trips (cave_id, trip_date, instrument) VALUES (?, ?, ?)");
    insert.bind(1, caveId).bind(2, textOf(facts.surveyed)).bind(3, facts.instrument);
    insert.run();
    made = true;
    return db.lastInsertId();
}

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

bool finite(double value) {
    return std::isfinite(value);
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

int64_t CaveStore::createCave(const std::string& text) {
    const std::string name = checkedName(text, "cave");
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        Statement clash = db.prepare("SELECT name FROM caves WHERE name_key = ?");
        clash.bind(1, textOf(asciiLower(name)));
        if (clash.step()) {
            throw CaveError("There is already a cave named \"" + clash.text(0) + "\".");
        }
        Statement insert = db.prepare("INSERT INTO caves (name, name_key) VALUES (?, ?)");
        insert.bind(1, textOf(name)).bind(2, textOf(asciiLower(name)));
        insert.run();
        const int64_t id = db.lastInsertId();
        transaction.commit();
        return id;
    });
}

CaveAddResult CaveStore::addSections(int64_t caveId, std::span<const int64_t> sectionIds) {
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        requireCave(db, caveId);
        CaveAddResult result;
        Statement insert = db.prepare(
            "INSERT INTO cave_sections (cave_id, section_id, position, survey_name, trip_id) "
            "VALUES (?, ?, (SELECT coalesce(max(position), 0) + 1 FROM cave_sections "
            "WHERE cave_id = ?), ?, ?)");
        for (const int64_t sectionId : sectionIds) {
            const auto facts = sectionFacts(db, sectionId);
            if (!facts) {
                throw CaveError("There is no section " + std::to_string(sectionId) +
                                " in the library: nothing was added.");
            }
            if (caveSectionRow(db, caveId, sectionId)) {
                ++result.alreadyThere;
                continue;
            }
            bool madeTrip = false;
            const int64_t tripId = tripFor(db, caveId, *facts, madeTrip);
            result.newTrips += madeTrip ? 1 : 0;
            insert.bind(1, caveId).bind(2, sectionId).bind(3, caveId);
            insert.bind(4, textOf(uniqueSurveyName(db, caveId, facts->name))).bind(5, tripId);
            insert.run();
            insert.reset();
            ++result.added;
        }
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
        checkedName(member.name, "team member");
        for (const std::string& role : member.roles) check(nameProblem(role, "A role"));
    }
    if (trip.instrument) check(nameProblem(*trip.instrument, "An instrument's name"));
    check(textProblem(trip.notes, "A trip note"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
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
        transaction.commit();
        return 0;
    });
}

void CaveStore::setCalibration(int64_t tripId, const Calibration& calibration) {
    if (!finite(calibration.declinationDegrees) || !finite(calibration.tapeOffset) ||
        !finite(calibration.compassOffset) || !finite(calibration.depthOffset)) {
        throw CaveError("A calibration needs numbers.");
    }
    guarded(library_, [&](Database& db) {
        Statement update = db.prepare(
            "UPDATE cave_trips SET declination_kind = ?, declination_degrees = ?, "
            "tape_offset_m = ?, compass_offset_degrees = ?, depth_offset_m = ? WHERE id = ?");
        update.bind(1, static_cast<int64_t>(calibration.declination));
        update.bind(2, calibration.declinationDegrees).bind(3, calibration.tapeOffset);
        update.bind(4, calibration.compassOffset).bind(5, calibration.depthOffset).bind(6, tripId);
        update.run();
        if (sqlite3_changes(db.handle()) == 0) {
            throw CaveError("There is no trip " + std::to_string(tripId) + ".");
        }
        return 0;
    });
}

void CaveStore::renameStation(int64_t caveId, const StationRef& station, const std::string& text) {
    const std::string name = trimmed(text);
    check(nameProblem(name, "A station name"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const std::string ownDefault = requireStation(db, caveId, station);
        Statement clear = db.prepare(
            "DELETE FROM cave_station_names WHERE cave_id = ? AND section_id = ? AND station = ?");
        clear.bind(1, caveId).bind(2, station.sectionId).bind(3, int64_t{station.station});
        clear.run();
        if (!name.empty() && asciiLower(name) != asciiLower(ownDefault)) {
            Statement taken = db.prepare(
                "SELECT n.section_id, n.station, c.survey_name FROM cave_station_names n "
                "JOIN cave_sections c ON c.cave_id = n.cave_id AND c.section_id = n.section_id "
                "WHERE n.cave_id = ? AND n.name_key = ?");
            taken.bind(1, caveId).bind(2, textOf(asciiLower(name)));
            if (taken.step()) {
                const std::string other =
                    cave::defaultStationName(taken.text(2), static_cast<int>(taken.int64(1)));
                throw CaveError("\"" + name + "\" is already the name of " + other + ".");
            }
            if (const auto holder = defaultNameHolder(db, caveId, name)) {
                throw CaveError("\"" + name + "\" is already the name of " + *holder + ".");
            }
            Statement insert = db.prepare(
                "INSERT INTO cave_station_names (cave_id, section_id, station, name, name_key) "
                "VALUES (?, ?, ?, ?, ?)");
            insert.bind(1, caveId).bind(2, station.sectionId).bind(3, int64_t{station.station});
            insert.bind(4, textOf(name)).bind(5, textOf(asciiLower(name)));
            insert.run();
        }
        transaction.commit();
        return 0;
    });
}

int64_t CaveStore::addJoin(int64_t caveId, const StationRef& a, const StationRef& b) {
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const std::string nameA = requireStation(db, caveId, a);
        const std::string nameB = requireStation(db, caveId, b);
        if (a == b) throw CaveError("A station cannot be joined to itself (" + nameA + ").");
        Statement known = db.prepare(
            "SELECT 1 FROM cave_joins WHERE cave_id = ?1 AND ((a_section = ?2 AND a_station = ?3 "
            "AND b_section = ?4 AND b_station = ?5) OR (a_section = ?4 AND a_station = ?5 "
            "AND b_section = ?2 AND b_station = ?3))");
        known.bind(1, caveId).bind(2, a.sectionId).bind(3, int64_t{a.station});
        known.bind(4, b.sectionId).bind(5, int64_t{b.station});
        if (known.step()) throw CaveError(nameA + " is already joined to " + nameB + ".");
        Statement insert = db.prepare(
            "INSERT INTO cave_joins (cave_id, a_section, a_station, b_section, b_station) "
            "VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, caveId).bind(2, a.sectionId).bind(3, int64_t{a.station});
        insert.bind(4, b.sectionId).bind(5, int64_t{b.station});
        insert.run();
        const int64_t id = db.lastInsertId();
        transaction.commit();
        return id;
    });
}

void CaveStore::removeJoin(int64_t caveId, int64_t joinId) {
    guarded(library_, [&](Database& db) {
        Statement remove = db.prepare("DELETE FROM cave_joins WHERE cave_id = ? AND id = ?");
        remove.bind(1, caveId).bind(2, joinId);
        remove.run();
        if (sqlite3_changes(db.handle()) == 0) {
            throw CaveError("There is no join " + std::to_string(joinId) + " in the cave.");
        }
        return 0;
    });
}

int64_t CaveStore::addFixedPoint(int64_t caveId, const FixedPoint& point) {
    if (!finite(point.x) || !finite(point.y) || !finite(point.z)) {
        throw CaveError("A fixed point needs numbers for its coordinates.");
    }
    if (point.epsg < 0) throw CaveError("An EPSG code is a positive number.");
    if (point.kind == FixedPoint::Kind::Coordinates && point.epsg == 0) {
        throw CaveError(
            "Coordinates need their coordinate system (an EPSG code, 32633 for UTM 33N).");
    }
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        const std::string name = requireStation(db, caveId, point.station);
        Statement known = db.prepare(
            "SELECT 1 FROM cave_fixed_points WHERE cave_id = ? AND section_id = ? AND station = ?");
        known.bind(1, caveId)
            .bind(2, point.station.sectionId)
            .bind(3, int64_t{point.station.station});
        if (known.step()) throw CaveError(name + " is already fixed.");
        Statement insert = db.prepare(
            "INSERT INTO cave_fixed_points (cave_id, section_id, station, kind, epsg, x, y, z) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, caveId)
            .bind(2, point.station.sectionId)
            .bind(3, int64_t{point.station.station});
        insert.bind(4, static_cast<int64_t>(point.kind)).bind(5, int64_t{point.epsg});
        insert.bind(6, point.x).bind(7, point.y).bind(8, point.z);
        insert.run();
        const int64_t id = db.lastInsertId();
        transaction.commit();
        return id;
    });
}

void CaveStore::removeFixedPoint(int64_t caveId, int64_t fixedPointId) {
    guarded(library_, [&](Database& db) {
        Statement remove = db.prepare("DELETE FROM cave_fixed_points WHERE cave_id = ? AND id = ?");
        remove.bind(1, caveId).bind(2, fixedPointId);
        remove.run();
        if (sqlite3_changes(db.handle()) == 0) {
            throw CaveError("There is no fixed point " + std::to_string(fixedPointId) +
                            " in the cave.");
        }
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

std::vector<cave::CaveSection> CaveStore::caveSections(int64_t caveId) {
    std::vector<cave::CaveSection> sections;
    std::vector<int64_t> ids;
    guarded(library_, [&](Database& db) {
        Statement query = db.prepare(
            "SELECT section_id, survey_name, trip_id FROM cave_sections WHERE cave_id = ? "
            "ORDER BY position");
        query.bind(1, caveId);
        while (query.step()) {
            cave::CaveSection section;
            section.sectionId = query.int64(0);
            section.surveyName = query.text(1);
            section.tripId = query.int64(2);
            ids.push_back(section.sectionId);
            sections.push_back(std::move(section));
        }
        return 0;
    });
    // A cave section is always a library section, with the caver's corrections;
    // one at a time, so that a section whose bytes no longer decode is named
    // instead of shifting the rest. A section split by a correction keeps its
    // first part in the cave: the part split off starts somewhere else.
    CorrectionStore corrections(library_);
    for (cave::CaveSection& section : sections) {
        std::vector<CorrectedSection> parts = corrections.corrected(section.sectionId);
        if (parts.empty()) {
            throw CaveError(
                "Section " + section.surveyName +
                " of the cave cannot be read from the library; run quavin library check.");
        }
        section.corrections = oneLineEach(changeLines(parts.front()));
        section.notes = notesOf(parts.front());
        section.section = std::move(parts.front().section);
    }
    return sections;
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
        Statement joins = db.prepare(
            "SELECT id, a_section, a_station, b_section, b_station FROM cave_joins "
            "WHERE cave_id = ? ORDER BY id");
        joins.bind(1, caveId);
        while (joins.step()) {
            cave.joins.push_back({joins.int64(0),
                                  {joins.int64(1), static_cast<int>(joins.int64(2))},
                                  {joins.int64(3), static_cast<int>(joins.int64(4))}});
        }
        Statement fixed = db.prepare(
            "SELECT id, section_id, station, kind, epsg, x, y, z FROM cave_fixed_points "
            "WHERE cave_id = ? ORDER BY id");
        fixed.bind(1, caveId);
        while (fixed.step()) {
            FixedPoint point;
            point.id = fixed.int64(0);
            point.station = {fixed.int64(1), static_cast<int>(fixed.int64(2))};
            point.kind = static_cast<FixedPoint::Kind>(fixed.int64(3));
            point.epsg = static_cast<int>(fixed.int64(4));
            point.x = fixed.real(5);
            point.y = fixed.real(6);
            point.z = fixed.real(7);
            cave.fixedPoints.push_back(point);
        }
        Statement names = db.prepare(
            "SELECT section_id, station, name FROM cave_station_names WHERE cave_id = ? "
            "ORDER BY section_id, station");
        names.bind(1, caveId);
        while (names.step()) {
            cave.stationNames.push_back(
                {{names.int64(0), static_cast<int>(names.int64(1))}, names.text(2)});
        }
        return 0;
    });
    cave.sections = caveSections(caveId);
    return cave;
}

}  // namespace quavin
