/*
 * Finds a magnetic declination for each trip set to automatic by building a small probe cave and
 * having Survex's cavern process it. Each such trip gets one section holding a single 1000 m leg,
 * dated like the trip and fixed at the cave's first georeferenced point. The angle of the leg's
 * processed east and north offsets, keyed by trip id, is the resolved value. Any failure gives an
 * empty result: no georeference, no automatic trip, cavern not closing the probe, or a leg end
 * missing from the stations.
 */
#include "autodeclination.h"

#include <cmath>
#include <numbers>

namespace quavin::cave {
namespace {

// Long enough that cavern's centimetres give the angle to well under 0.001 degrees.
constexpr double kLegMetres = 1000.0;

// The date comes from the first section in the cave's order that belongs to the trip, and falls
// back to the trip's own date when none does.
LocalDateTime tripDate(const Cave& cave, const Trip& trip) {
    for (const CaveSection& section : cave.sections) {
        if (section.tripId == trip.id) return section.section.dateSurvey;
    }
    return trip.date;
}

}  // namespace

ResolvedDeclinations resolveAutomaticDeclinations(const Cave& cave, const SurvexTools& tools) {
    // Only the first fixed point with a positive EPSG code counts, and every probe leg starts from
    // that same place.
    const FixedPoint* georeference = nullptr;
    for (const FixedPoint& point : cave.fixedPoints) {
        if (point.epsg > 0) {
            georeference = &point;
            break;
        }
    }
    if (georeference == nullptr) return {};
    // One leg due magnetic north per trip, from a station fixed where the
    // cave's declination is computed, on the date of the trip's first section.
    Cave probe;
    probe.name = "declination";
    for (const Trip& trip : cave.trips) {
        if (trip.calibration.declination != Calibration::Declination::Auto) continue;
        Trip plain;
        plain.id = trip.id;
        plain.date = trip.date;
        plain.calibration.declination = Calibration::Declination::Auto;
        probe.trips.push_back(plain);
        CaveSection section;
        // Ids run from 1 in the order the automatic trips are met, so the third one is section 3,
        // survey "T3", fix 3. Its leg joins stations (3, 0) and (3, 1).
        section.sectionId = static_cast<int64_t>(probe.trips.size());
        section.librarySectionId = section.sectionId;
        section.surveyName = "T" + std::to_string(section.sectionId);
        section.tripId = trip.id;
        section.section.name = section.surveyName;
        section.section.dateSurvey = tripDate(cave, trip);
        Shot leg;
        leg.length = kLegMetres;
        section.section.shots.push_back(leg);
        probe.sections.push_back(section);
        FixedPoint fix;
        fix.id = section.sectionId;
        fix.station = {section.sectionId, 0};
        fix.kind = FixedPoint::Kind::Coordinates;
        fix.epsg = georeference->epsg;
        fix.x = georeference->x;
        fix.y = georeference->y;
        fix.z = georeference->z;
        probe.fixedPoints.push_back(fix);
    }
    if (probe.sections.empty()) return {};
    // Only cavern knows the magnetic field.
    SurvexTools survex = tools;
    survex.engine = Engine::Survex;
    const CaveResult result = processCave(probe, survex);
    if (!result.closedBySurvex) return {};
    ResolvedDeclinations resolved;
    for (std::size_t i = 0; i < probe.sections.size(); ++i) {
        const CaveSection& section = probe.sections[i];
        const ResultStation* from = nullptr;
        const ResultStation* to = nullptr;
        for (const ResultStation& station : result.stations) {
            for (const StationRef& ref : station.refs) {
                if (ref == StationRef{section.sectionId, 0}) from = &station;
                if (ref == StationRef{section.sectionId, 1}) to = &station;
            }
        }
        // A single missing leg end empties the whole result, not just that trip's entry.
        if (from == nullptr || to == nullptr) return {};
        const double east = to->position.east - from->position.east;
        const double north = to->position.north - from->position.north;
        // atan2(east, north) gives the bearing clockwise from north in degrees. For example, east
        // 17.45 m and north 999.85 m give about 1.0 degree.
        resolved[section.tripId] = std::atan2(east, north) * 180.0 / std::numbers::pi;
    }
    return resolved;
}

}  // namespace quavin::cave
