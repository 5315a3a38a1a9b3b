#include "autodeclination.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "coordinatesystem.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

// Long enough that cavern's centimetres give the angle to well under 0.001 degrees.
constexpr double kLegMetres = 1000.0;

LocalDateTime tripDate(const Cave& cave, const Trip& trip) {
    for (const CaveSection& section : cave.sections) {
        if (section.tripId == trip.id) return section.section.dateSurvey;
    }
    return trip.date;
}

struct Probe {
    int epsg = 0;  // the UTM zone
    double x = 0.0;
    double y = 0.0;
    double convergence = 0.0;  // ours, in the zone
};

// The cave's first fix in the WGS 84 UTM zone that holds it.
std::optional<Probe> probePlace(const CaveGeoreference& geo) {
    const auto wgs = toWgs84(geo.epsg, geo.x, geo.y);
    if (!wgs) return std::nullopt;
    Probe probe;
    probe.epsg = utmZoneEpsg(*wgs);
    const auto place = fromLatLon(probe.epsg, *wgs);
    if (probe.epsg == 0 || !place) return std::nullopt;
    probe.x = place->first;
    probe.y = place->second;
    const auto convergence = gridConvergenceDegrees(probe.epsg, probe.x, probe.y);
    if (!convergence) return std::nullopt;
    probe.convergence = *convergence;
    return probe;
}

Cave probeCave(const Cave& cave, const Probe& place, double altitude) {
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
        fix.epsg = place.epsg;
        fix.x = place.x;
        fix.y = place.y;
        fix.z = altitude;
        probe.fixedPoints.push_back(fix);
    }
    return probe;
}

const ResultStation* stationAt(const CaveResult& result, const StationRef& ref) {
    for (const ResultStation& station : result.stations) {
        if (std::find(station.refs.begin(), station.refs.end(), ref) != station.refs.end())
            return &station;
    }
    return nullptr;
}

}  // namespace

std::optional<double> cavernConvergence(const std::string& text) {
    static const std::string kKey = "grid convergence: ";
    const auto at = text.find(kKey);
    if (at == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + at + kKey.size();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || !std::isfinite(value)) return std::nullopt;
    return value;
}

AutomaticDeclinations workOutAutomaticDeclinations(const Cave& cave, const SurvexTools& tools,
                                                   std::stop_token stop) {
    AutomaticDeclinations out;
    const std::optional<CaveGeoreference> geo = caveGeoreference(cave);
    if (!geo) return out;
    const std::optional<Probe> place = probePlace(*geo);
    if (!place) {
        out.problem = "PROJ cannot place the cave's first fix in a UTM zone";
        return out;
    }
    // One leg due magnetic north per trip, on the date of the trip's first section.
    const Cave probe = probeCave(cave, *place, geo->z);
    if (probe.sections.empty()) return out;
    const ResolvedDeclinations leaveToCavern;
    // Only cavern knows the magnetic field.
    SurvexTools survex = tools;
    survex.engine = Engine::Survex;
    const CaveResult result = processCave(probe, survex, stop, &leaveToCavern);
    if (!result.closedBySurvex) {
        out.problem = result.survexFailure.empty() ? "Survex did not process the declination"
                                                   : result.survexFailure;
        return out;
    }
    for (const CaveMessage& message : result.messages) {
        const auto theirs = cavernConvergence(message.text);
        if (theirs && std::abs(*theirs - place->convergence) > kConvergenceTolerance) {
            out.problem = "cavern's grid convergence " + fixedDecimal(*theirs, 2) +
                          " degrees disagrees with PROJ's " + fixedDecimal(place->convergence, 2) +
                          " in EPSG:" + std::to_string(place->epsg);
            return out;
        }
    }
    for (const CaveSection& section : probe.sections) {
        const ResultStation* from = stationAt(result, {section.sectionId, 0});
        const ResultStation* to = stationAt(result, {section.sectionId, 1});
        if (from == nullptr || to == nullptr) {
            out.declinations.clear();
            out.problem = "cavern's result lacks the declination's leg";
            return out;
        }
        const double east = to->position.east - from->position.east;
        const double north = to->position.north - from->position.north;
        // The leg's grid bearing in the zone, plus the zone's convergence:
        // the magnetic declination; less the cave's own convergence.
        const double magnetic =
            std::atan2(east, north) * 180.0 / std::numbers::pi + place->convergence;
        out.declinations[section.tripId] = magnetic - geo->convergence;
    }
    return out;
}

ResolvedDeclinations resolveAutomaticDeclinations(const Cave& cave, const SurvexTools& tools) {
    return workOutAutomaticDeclinations(cave, tools).declinations;
}

}  // namespace quavin::cave
