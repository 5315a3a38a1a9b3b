// CaveStore's edits of caves, their trips and their sections: each one
// transaction, kept in the edit history (see cavestore.h).
#include <algorithm>
#include <span>

#include "asciitext.h"
#include "cavecheck.h"
#include "caveeditjournal.h"
#include "cavegrouping.h"
#include "cavereferences.h"
#include "cavestore.h"
#include "cavestoresupport.h"
#include "correctionstore.h"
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

CaveStore::CaveStore(Library& library) : library_(library) {}

namespace {

// Inside the caller's transaction.
int64_t insertCave(Database& db, const std::string& name) {
    // name_key holds the lower-cased name, so cave names must differ in more than case; the error
    // quotes the existing cave's own spelling.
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
    // Each wanted part is resolved and inserted in turn, with prepared statements reset between
    // uses. The first section not in the library, or the first part a section does not have,
    // throws; the caller's transaction then goes uncommitted, so nothing is added.
    Database& db = library.database();
    requireCave(db, caveId);
    CorrectionStore corrections(library);
    CaveAddResult result;
    // IS rather than = so that two NULL split columns, meaning the section's first part, compare
    // equal.
    Statement known = db.prepare(
        "SELECT 1 FROM cave_sections WHERE cave_id = ? AND section_id = ? AND split_downloaded "
        "IS ? AND split_inserted IS ?");
    Statement insert = db.prepare(
        "INSERT INTO cave_sections (cave_id, section_id, split_downloaded, split_inserted, "
        "position, survey_name, trip_id) VALUES (?, ?, ?, ?, ?, ?, ?)");
    // New rows go after the highest position. coalesce gives 0 for an empty cave, so its first row
    // gets position 1.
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
        // A later part is stored by the key of its first shot as corrected now; a part with no
        // shots has no such key and is refused. part is 0-based here but 1-based in the message:
        // asking for part 2 of a section in 2 parts reports "has no part 3 (it is in 2 parts)".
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
        // A part already in the cave, including one added earlier in this same list, is counted in
        // alreadyThere and skipped, so it takes no position and no trip.
        const bool there = known.step();
        known.reset();
        if (there) {
            ++result.alreadyThere;
            continue;
        }
        bool madeTrip = false;
        // tripFor gives the trip id for the section's facts and sets madeTrip when it created one;
        // newTrips counts those.
        const int64_t tripId = trips.tripFor(*facts, madeTrip);
        result.newTrips += madeTrip ? 1 : 0;
        insert.bind(1, caveId).bind(2, wanted.sectionId).bind(3, splitDownloaded);
        // Positions are taken only by rows actually inserted, so they run on consecutively from
        // the old maximum.
        insert.bind(4, splitInserted).bind(5, ++position);
        // The survey name stored is the one surveyNames.take gives for the section's or part's
        // name, and the same text goes to the journal.
        const std::string surveyName = surveyNames.take(name);
        insert.bind(6, textOf(surveyName)).bind(7, tripId);
        insert.run();
        if (names) names->push_back(surveyName);
        insert.reset();
        ++result.added;
    }
    return result;
}

// Each id stands for its whole section as part 0, which insertParts stores with NULL split
// columns.
std::vector<SectionPart> wholeSections(std::span<const int64_t> sectionIds) {
    std::vector<SectionPart> parts;
    for (const int64_t id : sectionIds) parts.push_back({id, 0});
    return parts;
}

}  // namespace

// With no sections, insertParts adds nothing and the journal entry names only the cave.
int64_t CaveStore::createCave(const std::string& text) {
    return createCave(text, {}).first;
}

std::pair<int64_t, CaveAddResult> CaveStore::createCave(const std::string& text,
                                                        std::span<const int64_t> sectionIds) {
    const std::string name = checkedName(text, "cave");
    return guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        // The edit is opened with cave 0 because the cave has no id yet; the new id is passed to
        // record.
        CaveEdit edit(db, 0);
        const int64_t id = insertCave(db, name);
        std::vector<std::string> names;
        const CaveAddResult added = insertParts(library_, id, wholeSections(sectionIds), &names);
        // Sections are listed only when some were added; ones already there are not named.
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

// All text is checked before the transaction starts, so a bad team member name, role, instrument
// or note changes nothing.
void CaveStore::updateTrip(const Trip& trip) {
    for (const cave::TeamMember& member : trip.team) {
        check(cave::teamMemberProblem(checkedName(member.name, "team member")));
        for (const std::string& role : member.roles) check(nameProblem(role, "A role"));
    }
    if (trip.instrument) check(nameProblem(*trip.instrument, "An instrument's name"));
    check(textProblem(trip.notes, "A trip note"));
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        // caveOfTrip gives the trip's cave and the day text that the journal entry uses.
        const auto [caveId, day] = caveOfTrip(db, trip.id);
        CaveEdit edit(db, caveId);
        Statement update = db.prepare(
            "UPDATE cave_trips SET trip_date = ?, instrument = ?, notes = ? WHERE id = ?");
        update.bind(1, textOf(trip.date.formatIsoMillis()))
            .bind(2, trip.instrument)
            .bind(3, textOf(trip.notes));
        update.bind(4, trip.id);
        update.run();
        // sqlite3_changes counts the rows this UPDATE changed; none means no trip has this id, and
        // the throw leaves the transaction uncommitted.
        if (sqlite3_changes(db.handle()) == 0) {
            throw CaveError("There is no trip " + std::to_string(trip.id) + ".");
        }
        // The team is replaced whole. The old rows are deleted, then each member is inserted with
        // its index as position, so the stored order follows the list. Names are stored trimmed
        // and roles are joined into one text.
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

// The values are checked before the transaction starts; the declination kind is stored as its
// integer value.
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

void CaveStore::renameCave(int64_t caveId, const std::string& text) {
    const std::string name = checkedName(text, "cave");
    guarded(library_, [&](Database& db) {
        sqlite::Transaction transaction(db);
        // The old name is read first, for the journal entry.
        const std::string old = caveNameOf(db, caveId);
        CaveEdit edit(db, caveId);
        // The clash check leaves this cave out, so a cave can be renamed to a different case of
        // its own name.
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
        // The name is read before the rows go, so the journal can still name the cave.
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
    // What the caller is shown: the section's survey name and one text for each join, fixed point
    // and station name that goes.
    SectionRemoval words;
    // A copy of the cave's row being removed, so it outlives the CaveParts it came from.
    CaveRow row;
    // Joins and fixed points are deleted by id.
    std::vector<int64_t> joins;
    std::vector<int64_t> fixedPoints;
    // Station names are deleted by the shot end they are stored on, so each is kept as that end.
    std::vector<ShotEnd> stationNames;
};

// Gathers each reference tied to the section without changing anything; sectionRemoval shows the
// words, and removeSection deletes exactly what is listed. requireCave throws first when the cave
// does not exist.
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
    // True when no other row of the cave holds a part of the same library section.
    const bool onlyPart = std::count_if(rows.begin(), rows.end(), [&](const CaveRow& row) {
                              return row.sectionId == removal.row.sectionId;
                          }) == 1;
    // A reference belongs to the section when it locates to a station that the cave names with
    // this row's id. A lost reference goes only when this row is the cave's only part of its
    // library section. Example: library section 7 split into two parts, both in the cave; removing
    // either part leaves a lost reference on section 7 in place.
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
    // A join with either end in the section goes, and its words name both ends. ORDER BY id keeps
    // the list in a stable order.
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
    // Only names on the row's library section are read, ordered by shot end; each one is then
    // tested with inSection like the references above.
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

// A preview of removeSection that gathers the same lists, in no transaction of its own and with no
// change made.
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
        // Deletion follows the lists gathered first, so what goes matches the words that
        // sectionRemoval showed.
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
        // The section's row is deleted before the trip check, so it does not count as a section
        // still on the trip; the trip's team rows are deleted before the trip itself.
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
        // The journal names the section by the survey name copied out before its row was deleted.
        edit.record("remove " + removal.row.surveyName + " from " + caveNameOf(db, caveId));
        transaction.commit();
        return 0;
    });
}

}  // namespace quavin
