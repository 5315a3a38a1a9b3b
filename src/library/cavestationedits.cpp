// CaveStore's edits on stations: their names, joins and fixed points, each
// resolved and checked inside its one transaction (see cavestore.h).
#include <span>

#include "asciitext.h"
#include "cavecheck.h"
#include "caveeditjournal.h"
#include "cavereferences.h"
#include "cavestore.h"
#include "cavestoresupport.h"
#include "textcheck.h"

namespace quavin {

using namespace caveinternal;
using cave::Calibration;
using cave::FixedPoint;
using cave::StationRef;
using cave::Trip;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

namespace {

// Where a name in "SURVEY.N" form is a station's default name, the station it names.
std::optional<std::string> defaultNameHolder(Database& db, int64_t caveId,
                                             const std::string& name) {
    // Splits at the last dot, so survey names containing dots stay whole. The tail must be 1 to 9
    // digits, which keeps std::stoll and std::stoi within range.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return std::nullopt;
    const std::string number = name.substr(dot + 1);
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // The survey part is matched case-insensitively against the cave's sections, and only the
    // first matching row is looked at. A number above that section's shot_count is not taken as a
    // default name. The result is spelt with the section's own survey name, for the error message.
    Statement query = db.prepare(
        "SELECT c.survey_name, s.shot_count FROM cave_sections c JOIN sections s "
        "ON s.id = c.section_id WHERE c.cave_id = ? AND lower(c.survey_name) = ?");
    query.bind(1, caveId).bind(2, textOf(asciiLower(name.substr(0, dot))));
    if (!query.step() || std::stoll(number) > query.int64(1)) return std::nullopt;
    return cave::defaultStationName(query.text(0), std::stoi(number));
}

}  // namespace

// Text that trims to nothing clears the station's name; a name equal to the station's default
// name, in any case, clears it too.
void CaveStore::renameStation(int64_t caveId, const StationRef& station, const std::string& text) {
    const std::string name = trimmed(text);
    check(nameProblem(name, "A station name"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        // require throws, before anything is changed, when the station is not in the cave as
        // corrected now; it also gives the default name used below.
        const auto [end, ownDefault] = parts.require(station);
        // Every name the station has goes, whichever shot end it was given on.
        Statement names = db.prepare(
            "SELECT section_id, shot_downloaded, shot_inserted, to_station FROM "
            "cave_station_names WHERE cave_id = ? AND section_id = ?");
        // One station can be named through more than one shot end, such as the end of a part's
        // last shot and the start of the next part's first shot, or a deleted shot's surviving
        // end. Every name in the library section that locates to this station is collected first
        // and only then deleted.
        names.bind(1, caveId).bind(2, end.sectionId);
        std::vector<ShotEnd> same;
        while (names.step()) {
            const ShotEnd named = endFrom(names, 0);
            if (parts.locate(named).station == station) same.push_back(named);
        }
        Statement clear = db.prepare(
            "DELETE FROM cave_station_names WHERE cave_id = ? AND section_id = ? AND "
            "shot_downloaded = ? AND shot_inserted = ? AND to_station = ?");
        // The one DELETE is rebound and reset for each end; it is reused below for a lost holder
        // of the new name.
        for (const ShotEnd& named : same) {
            clear.bind(1, caveId);
            bindEnd(clear, 2, named);
            clear.run();
            clear.reset();
        }
        // Giving the station its own default name keeps no name row, so the clash checks below are
        // skipped as well.
        if (!name.empty() && asciiLower(name) != asciiLower(ownDefault)) {
            Statement taken = db.prepare(
                "SELECT section_id, shot_downloaded, shot_inserted, to_station FROM "
                "cave_station_names WHERE cave_id = ? AND name_key = ?");
            taken.bind(1, caveId).bind(2, textOf(asciiLower(name)));
            // name_key is the lower-cased name, so names differing only in case clash. Only the
            // first holder is read. If its shot end still locates to a station, the name is
            // refused; otherwise its lost station gives the name up, and the query is reset before
            // that row is deleted.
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
            // A name that equals, in any case, another station's default name in this cave is
            // refused as well.
            if (const auto holder = defaultNameHolder(db, caveId, name)) {
                throw CaveError("\"" + name + "\" is already the name of " + *holder + ".");
            }
            // The name is stored on the shot end that require gave, as typed and with its
            // lower-cased key.
            Statement insert = db.prepare(
                "INSERT INTO cave_station_names (cave_id, section_id, shot_downloaded, "
                "shot_inserted, to_station, name, name_key) VALUES (?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, caveId);
            bindEnd(insert, 2, end);
            insert.bind(6, textOf(name)).bind(7, textOf(asciiLower(name)));
            insert.run();
        }
        // The journal names the station by its default name either way.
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
    // Both stations are resolved before the self-join test, so an unknown station is reported
    // first; a == b compares the cave's station references.
    const auto [endA, nameA] = parts.require(a);
    const auto [endB, nameB] = parts.require(b);
    if (a == b) throw CaveError("A station cannot be joined to itself (" + nameA + ").");
    // Joins are kept with their ends in either order, so both section pairings are fetched,
    // reusing ?2 and ?3, and both orders of the ends are compared. A join inserted earlier in the
    // same transaction counts as well.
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
    // Columns 2 to 5 hold end a and columns 6 to 9 hold end b, the same layout that endFrom(…, 0)
    // and endFrom(…, 4) read.
    insert.bind(1, caveId);
    bindEnd(insert, 2, endA);
    bindEnd(insert, 6, endB);
    insert.run();
    words.push_back(nameA + " = " + nameB);
    // The id of the new join is this insert's rowid.
    return db.lastInsertId();
}

}  // namespace

// One join in its own transaction; words gets exactly one entry, which front() puts in the
// journal.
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

// Every pair goes in one transaction. The first pair that fails throws CaveJoinError with its
// index, so commit is never reached for any of them. A pair repeated within the list fails as
// already joined, because the first copy is inserted before the second one is checked.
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
        // One journal entry lists every join made.
        edit.record("join " + listed(words, "pairs of stations") + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return ids;
    });
}

// The join's ends are named with endName before the row is deleted, so a lost station is named as
// it was downloaded.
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

// The point's own fields are checked before the transaction starts.
int64_t CaveStore::addFixedPoint(int64_t caveId, const FixedPoint& point) {
    check(cave::fixedPointProblem(point));
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        CaveEdit edit(db, caveId);
        CaveParts parts(library_, caveId);
        const auto [end, name] = parts.require(point.station);
        // Checked against every point kept, its station lost or not: it comes back with it.
        std::vector<FixedPoint> others;
        // Only kind and epsg are read for each kept point, so those are all that
        // cave::fixedPointClash sees of the others.
        Statement kept = db.prepare("SELECT kind, epsg FROM cave_fixed_points WHERE cave_id = ?");
        kept.bind(1, caveId);
        while (kept.step()) {
            FixedPoint other;
            other.kind = static_cast<FixedPoint::Kind>(kept.int64(0));
            other.epsg = static_cast<int>(kept.int64(1));
            others.push_back(other);
        }
        check(cave::fixedPointClash(point, others));
        // One fixed point per shot end: if this exact end is already kept, the call throws.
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
        // kind is stored as its integer value, the form the cast above reads back.
        insert.bind(6, static_cast<int64_t>(point.kind)).bind(7, int64_t{point.epsg});
        insert.bind(8, point.x).bind(9, point.y).bind(10, point.z);
        insert.run();
        const int64_t id = db.lastInsertId();
        edit.record("fix " + name + " in " + caveNameOf(db, caveId));
        transaction.commit();
        return id;
    });
}

// Reads the point's shot end first, so the journal can name it even when its station is lost, then
// deletes the row.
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

}  // namespace quavin
