// CaveStore's reads: the caves listed, a cave read whole with its sections
// as corrected and its references resolved (see cavestore.h).
#include <algorithm>
#include <span>

#include "asciitext.h"
#include "cavereferences.h"
#include "cavestore.h"
#include "cavestoresupport.h"
#include "correctedsection.h"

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

// Column order follows the SELECT in tripsOf(). The declination kind is cast straight from its
// stored integer.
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
    // Prepared once and reset after each trip so it can be bound to the next trip's id; team
    // members come in position order.
    Statement team =
        db.prepare("SELECT name, roles FROM cave_team WHERE trip_id = ? ORDER BY position");
    for (Trip& trip : trips) {
        team.bind(1, trip.id);
        while (team.step()) trip.team.push_back({team.text(0), splitRoles(team.text(1))});
        team.reset();
    }
    return trips;
}

// Comment lines of the exports: a control character would end the comment.
std::vector<std::string> oneLineEach(std::vector<std::string> lines) {
    // Only bytes below 0x20 and DEL become spaces; bytes of 0x80 and up, as in UTF-8, stay as they
    // are.
    for (std::string& line : lines) {
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        }
    }
    return lines;
}

// The cave's sections with their shots as corrected; a part whose split was
// undone is left out with a warning. One at a time, so that a section whose
// bytes no longer decode is named instead of shifting the rest.
std::vector<cave::CaveSection> sectionsOfCave(CaveParts& parts,
                                              std::vector<cave::ReferenceWarning>* warnings) {
    std::vector<cave::CaveSection> sections;
    for (const CaveRow& row : parts.rows()) {
        const std::span<const CorrectedSection> sectionParts = parts.partsOf(row.sectionId);
        // No parts means the library section cannot be read, so the whole read stops and names the
        // section.
        if (sectionParts.empty()) {
            throw CaveError(
                "Section " + row.surveyName +
                " of the cave cannot be read from the library; run quavin library check.");
        }
        // A row whose part is gone is skipped. With warnings null, as in caveSections(), it is
        // skipped silently.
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
        // part picks which of the section's split parts this row is. Corrections, notes and shots
        // all come from that one part.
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
        // Both ends are located before any check, so the warning text can name each end as it
        // reads now or as it was downloaded.
        const Located at = parts_.locate(a);
        const Located bt = parts_.locate(b);
        const std::string what = "join " + name(a, at) + " = " + name(b, bt) + ": ";
        // When both ends are lost, only a's problem is reported, in one warning.
        if (!at.station || !bt.station) {
            const bool aLost = !at.station;
            warn(cave::ReferenceWarning::Kind::Join, id,
                 what + problem(aLost ? a : b, aLost ? at : bt));
            return;
        }
        // Ends that land on one station would join a station to itself, so the join is dropped
        // with a warning.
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
        // Rows come in id order, so the lowest-id fixed point of a station wins and any later ones
        // are warned.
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
            // Station names carry no id here, so the warning gets 0.
            warn(cave::ReferenceWarning::Kind::StationName, 0, what + problem(end, at));
            return;
        }
        // The first name read for a station wins; the query orders by section, shot and end.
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
        // A found station is named from its survey name now. A lost one is named from its library
        // section's survey name and its shot as downloaded.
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

// Counts come from correlated subqueries, so a cave with no sections or trips is still listed,
// with zeros. The list is in name_key order.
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
        // Trimmed and ASCII-lowercased to match the name_key column.
        query.bind(1, textOf(asciiLower(trimmed(name))));
        if (!query.step()) return std::nullopt;
        return query.int64(0);
    });
}

std::vector<cave::CaveSection> CaveStore::caveSections(int64_t caveId) {
    // Passing null warnings leaves out, without a word, parts whose split was undone.
    return guarded(library_, [&](Database&) {
        CaveParts parts(library_, caveId);
        return sectionsOfCave(parts, nullptr);
    });
}

cave::Cave CaveStore::load(int64_t caveId) {
    cave::Cave cave;
    // The cave row and its trips are read in one guarded call, and the sections and references in
    // a second. A missing id throws before the second call.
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
        // Sections are read first, because parts locates every reference against them.
        cave.sections = sectionsOfCave(parts, &cave.referenceWarnings);
        ReferenceResolver resolver(cave, parts);
        Statement joins = db.prepare(
            "SELECT id, a_section, a_shot_downloaded, a_shot_inserted, a_to_station, b_section, "
            "b_shot_downloaded, b_shot_inserted, b_to_station FROM cave_joins WHERE cave_id = ? "
            "ORDER BY id");
        // endFrom reads a's end from column 1 onward and b's end from column 5 onward.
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
    // The names were read in shot order; this puts them in station order.
    std::sort(cave.stationNames.begin(), cave.stationNames.end(),
              [](const cave::StationName& a, const cave::StationName& b) {
                  return a.station < b.station;
              });
    return cave;
}

}  // namespace quavin
