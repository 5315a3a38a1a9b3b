// quavin library check's look at the caves and their edit history: every
// reference a cave keeps (its sections, their trips, joins, fixed points and
// station names) points at rows that exist, what it holds could be written
// into any export (names, notes, numbers within their bounds), and the edit
// history reads back. Each problem names its cave.
#include <map>
#include <set>
#include <string>

#include "cave.h"
#include "cavecheck.h"
#include "caveeditjournal.h"
#include "cavestore.h"
#include "correctionstore.h"
#include "libraryinternal.h"
#include "rowsnapshot.h"
#include "textcheck.h"

namespace quavin {
namespace {

using namespace libraryinternal;

// "cave "Grotte Rouge"", or "cave 7" for rows whose cave is gone.
std::string caveLabel(const std::map<int64_t, std::string>& caves, int64_t caveId) {
    // Rows of the other tables give their cave id, and it is looked up in the caves that
    // checkCaves read; a row whose id is not among them gets the fallback label instead of a name.
    const auto it = caves.find(caveId);
    return it != caves.end() ? "cave \"" + commentLine(it->second) + "\""
                             : "cave " + std::to_string(caveId) + " (which no longer exists)";
}

// Rows of a cave table whose cave, or whose cave's section, is not there.
void checkReferences(Database& db, const std::map<int64_t, std::string>& caves,
                     LibraryCheck& report) {
    // Each query returns only rows that are wrong, so a sound library adds no problems. Column 0
    // is the cave to blame and column 1 is the line that follows its label.
    struct Rule {
        const char* sql;  // yields the cave's id and one line of what is wrong
    };
    // The team-member rule has no cave to give because the trip that would lead to one is missing,
    // so it yields 0, and caveLabel then labels it as cave 0. The join rule fails when either
    // end's section is gone, and its message names both sections because it cannot tell which one.
    // The last rule holds name_key to SQLite's lower() of the name, which folds ASCII letters
    // only.
    static constexpr Rule kRules[] = {
        {"SELECT c.cave_id, 'section ' || c.survey_name || ' is no longer in the library "
         "(its download was removed)' FROM cave_sections c WHERE NOT EXISTS "
         "(SELECT 1 FROM sections s WHERE s.id = c.section_id)"},
        {"SELECT c.cave_id, 'section ' || c.survey_name || ' is on trip ' || c.trip_id || "
         "', which is not a trip of the cave' FROM cave_sections c WHERE NOT EXISTS "
         "(SELECT 1 FROM cave_trips t WHERE t.id = c.trip_id AND t.cave_id = c.cave_id)"},
        {"SELECT t.cave_id, 'trip ' || t.id || ' belongs to no cave' FROM cave_trips t "
         "WHERE NOT EXISTS (SELECT 1 FROM caves c WHERE c.id = t.cave_id)"},
        {"SELECT c.cave_id, 'section ' || c.survey_name || ' belongs to no cave' FROM "
         "cave_sections c WHERE NOT EXISTS (SELECT 1 FROM caves v WHERE v.id = c.cave_id)"},
        {"SELECT 0, 'a team member of trip ' || m.trip_id || ', which does not exist' FROM "
         "cave_team m WHERE NOT EXISTS (SELECT 1 FROM cave_trips t WHERE t.id = m.trip_id)"},
        {"SELECT j.cave_id, 'join ' || j.id || ' is on library section ' || j.a_section || ' or "
         "' || j.b_section || ', which is not in the cave' FROM cave_joins j WHERE NOT EXISTS "
         "(SELECT 1 FROM cave_sections c WHERE c.cave_id = j.cave_id AND c.section_id = "
         "j.a_section) OR NOT EXISTS (SELECT 1 FROM cave_sections c WHERE c.cave_id = j.cave_id "
         "AND c.section_id = j.b_section)"},
        {"SELECT f.cave_id, 'fixed point ' || f.id || ' is on library section ' || f.section_id "
         "|| ', which is not in the cave' FROM cave_fixed_points f WHERE NOT EXISTS (SELECT 1 "
         "FROM cave_sections c WHERE c.cave_id = f.cave_id AND c.section_id = f.section_id)"},
        {"SELECT n.cave_id, 'station name \"' || n.name || '\" is on library section ' || "
         "n.section_id || ', which is not in the cave' FROM cave_station_names n WHERE NOT "
         "EXISTS (SELECT 1 FROM cave_sections c WHERE c.cave_id = n.cave_id AND c.section_id = "
         "n.section_id)"},
        {"SELECT n.cave_id, 'station name \"' || n.name || '\" is kept under another key (' || "
         "n.name_key || ')' FROM cave_station_names n WHERE n.name_key <> lower(n.name)"},
    };
    // Rules run one after another, so problems come out grouped by rule in the order of kRules.
    for (const Rule& rule : kRules) {
        Statement query = db.prepare(rule.sql);
        while (query.step()) {
            report.problems.push_back(caveLabel(caves, query.int64(0)) + ": " +
                                      commentLine(query.textView(1)));
        }
    }
}

// Names, notes and numbers as every export must be able to write them.
void checkContent(Database& db, const std::map<int64_t, std::string>& caves, LibraryCheck& report) {
    // nameProblem and textProblem give a reason only when something is wrong; an empty optional
    // adds nothing.
    const auto problem = [&](int64_t caveId, const std::optional<std::string>& what) {
        if (what) report.problems.push_back(caveLabel(caves, caveId) + ": " + commentLine(*what));
    };
    // Cave names come from the map rather than from a new query, so they are checked in id order.
    for (const auto& [id, name] : caves) problem(id, nameProblem(name, "its name"));
    Statement sections = db.prepare("SELECT cave_id, survey_name FROM cave_sections");
    while (sections.step()) {
        problem(sections.int64(0), nameProblem(sections.textView(1), "a section's survey name"));
    }
    Statement names = db.prepare("SELECT cave_id, name FROM cave_station_names");
    while (names.step()) problem(names.int64(0), nameProblem(names.textView(1), "a station name"));
    // The inner join drops members whose trip is gone; the reference rules already report those.
    Statement team = db.prepare(
        "SELECT t.cave_id, m.name, m.roles FROM cave_team m JOIN cave_trips t ON t.id = m.trip_id");
    while (team.step()) {
        problem(team.int64(0), nameProblem(team.textView(1), "a team member's name"));
        // Roles are checked as text rather than as a name because they are stored joined by line
        // breaks, which a name may not hold.
        problem(team.int64(0), textProblem(team.textView(2), "a team member's roles"));
    }
    Statement trips = db.prepare(
        "SELECT cave_id, id, instrument, notes, declination_kind, declination_degrees, "
        "tape_offset_m, compass_offset_degrees, depth_offset_m FROM cave_trips");
    while (trips.step()) {
        const int64_t caveId = trips.int64(0);
        const std::string trip = "trip " + std::to_string(trips.int64(1));
        // A NULL instrument means the trip has none, so only an instrument that is set is judged
        // as a name.
        if (!trips.isNull(2))
            problem(caveId, nameProblem(trips.textView(2), trip + "'s instrument"));
        problem(caveId, textProblem(trips.textView(3), trip + "'s notes"));
        // The stored integer is cast straight to the enum, so an out-of-range kind reaches
        // calibrationProblem unchanged. calibrationProblem then decides whether the calibration is
        // within its bounds.
        cave::Calibration calibration;
        calibration.declination = static_cast<cave::Calibration::Declination>(trips.int64(4));
        calibration.declinationDegrees = trips.real(5);
        calibration.tapeOffset = trips.real(6);
        calibration.compassOffset = trips.real(7);
        calibration.depthOffset = trips.real(8);
        if (const auto wrong = cave::calibrationProblem(calibration)) {
            problem(caveId, trip + ": " + *wrong);
        }
    }
    Statement fixed = db.prepare("SELECT cave_id, id, kind, epsg, x, y, z FROM cave_fixed_points");
    while (fixed.step()) {
        // The fixed point is built back from its columns in the same way, and fixedPointProblem
        // then judges its kind, EPSG code and coordinates.
        cave::FixedPoint point;
        point.kind = static_cast<cave::FixedPoint::Kind>(fixed.int64(2));
        point.epsg = static_cast<int>(fixed.int64(3));
        point.x = fixed.real(4);
        point.y = fixed.real(5);
        point.z = fixed.real(6);
        if (const auto wrong = cave::fixedPointProblem(point)) {
            problem(fixed.int64(0),
                    "fixed point " + std::to_string(fixed.int64(1)) + ": " + *wrong);
        }
    }
}

// The library sections of every cave decode, corrections and all.
void checkSectionsRead(Library& library, Database& db, const std::map<int64_t, std::string>& caves,
                       LibraryCheck& report) {
    // The store is opened on the same library, so each section is read back with its corrections
    // applied, as a cave would read it.
    CorrectionStore corrections(library);
    // The join keeps only sections still in the library; the first reference rule already reports
    // the missing ones, so they are not reported twice.
    Statement sections = db.prepare(
        "SELECT c.cave_id, c.survey_name, c.section_id FROM cave_sections c JOIN sections s "
        "ON s.id = c.section_id");
    while (sections.step()) {
        bool read = false;
        // A section counts as unreadable if it throws or if it decodes to nothing. Any exception
        // is caught so that one bad section does not end the whole check.
        try {
            read = !corrections.corrected(sections.int64(2)).empty();
        } catch (const std::exception&) {
            read = false;
        }
        if (!read) {
            report.problems.push_back(caveLabel(caves, sections.int64(0)) + ": section " +
                                      commentLine(sections.textView(1)) +
                                      " cannot be read from the library");
        }
    }
}

// The edit history: one mark, between no edit and the latest, and every edit
// readable.
void checkHistory(Database& db, LibraryCheck& report) {
    // The later queries read applied_up_to as a single value. With zero rows or several rows that
    // value would mean nothing, so the range check is skipped.
    const int64_t marks = db.scalar("SELECT count(*) FROM cave_edit_state");
    if (marks != 1) {
        report.problems.push_back("the cave edit history has " + std::to_string(marks) +
                                  " marks of the edit in force instead of 1");
        return;
    }
    const int64_t applied = db.scalar("SELECT applied_up_to FROM cave_edit_state");
    // With no edits kept, latest is 0 and oldest is 1, so only applied 0 passes. With edits 5 to 9
    // kept, applied values 4 through 9 pass: 4 means every kept edit is undone. Applied values 3
    // and 10 are reported.
    const int64_t latest = db.scalar("SELECT coalesce(max(id), 0) FROM cave_edits");
    const int64_t oldest = db.scalar("SELECT coalesce(min(id), 1) FROM cave_edits");
    if (applied < 0 || applied > latest || (applied > 0 && applied < oldest - 1)) {
        report.problems.push_back("the cave edit history says edit " + std::to_string(applied) +
                                  " is the latest in force, but it keeps edits " +
                                  std::to_string(oldest) + " to " + std::to_string(latest));
    }
    // Decoding the before and after blobs is done only to see whether they throw; the decoded
    // changes are discarded.
    Statement edits = db.prepare("SELECT id, before, after FROM cave_edits ORDER BY id");
    while (edits.step()) {
        try {
            // Only a CaveError marks an edit as unreadable; any other exception leaves this check.
            caveinternal::decodedChanges(edits.blob(1), caveinternal::kCaveTableCount);
            caveinternal::decodedChanges(edits.blob(2), caveinternal::kCaveTableCount);
        } catch (const CaveError&) {
            report.problems.push_back("cave edit " + std::to_string(edits.int64(0)) +
                                      " of the history cannot be read back");
        }
    }
}

}  // namespace

namespace libraryinternal {

void checkCaves(Library& library, LibraryCheck& report) {
    Database& db = library.database();
    // The map is keyed by id, so the ORDER BY name_key does not set its order; later checks walk
    // the caves in id order.
    std::map<int64_t, std::string> caves;
    Statement query = db.prepare("SELECT id, name FROM caves ORDER BY name_key");
    while (query.step()) caves.emplace(query.int64(0), query.text(1));
    // The count is of caves rows only; rows orphaned from a cave are reported, not counted.
    report.caves = caves.size();
    // The content and section checks join through cave rows that may be orphaned, and their
    // problems are labelled by the caves read here.
    checkReferences(db, caves, report);
    checkContent(db, caves, report);
    checkSectionsRead(library, db, caves, report);
    checkHistory(db, report);
}

}  // namespace libraryinternal
}  // namespace quavin
