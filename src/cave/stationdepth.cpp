/*
 * Works out each processed station's depth. Gauge readings, shifted by their trip's depth offset,
 * give the depth of stations under water. Stations with no such reading are measured down from the
 * highest entrance of the part of the cave joined to them by legs, else from the highest fixed
 * station or water-surface fix, else from altitude 0. stationDepthsOf runs the gauge pass over
 * every station first and only builds the leg partition when some station is dry; stationDepths
 * and depthLegend read its result.
 */
#include "stationdepth.h"

#include <algorithm>
#include <map>

#include "disjointsets.h"

namespace quavin::cave {
namespace {

const CaveSection* sectionOf(const Cave& cave, int64_t sectionId) {
    for (const CaveSection& section : cave.sections) {
        if (section.sectionId == sectionId) return &section;
    }
    return nullptr;
}

// A section whose trip id matches no trip gets no offset; with two trips of one id, the first
// listed wins.
double depthOffsetOfTrip(const Cave& cave, const CaveSection& section) {
    for (const Trip& trip : cave.trips) {
        if (trip.id == section.tripId) return trip.calibration.depthOffset;
    }
    return 0.0;
}

// Turns -0.0 into +0.0 (the two compare equal), so a depth of zero never prints as "-0".
double noNegativeZero(double value) {
    return value == 0.0 ? 0.0 : value;
}

}  // namespace

double gaugeReading(const Section& section, int station) {
    const auto& shots = section.shots;
    if (shots.empty() || station < 0) return 0.0;
    const auto n = static_cast<std::size_t>(station);
    // Station n is where shot n starts, so it takes that shot's depth in; the end station, n equal
    // to the shot count, takes the last shot's depth out. With 3 shots, station 3 reads
    // shots[2].depthOut, and any larger index gets the same value.
    return n < shots.size() ? shots[n].depthIn : shots.back().depthOut;
}

double gaugeDepth(const Cave& cave, const CaveSection& section, int station) {
    return gaugeReading(section.section, station) + depthOffsetOfTrip(cave, section);
}

std::optional<double> gaugeDepth(const Cave& cave, const StationRef& station) {
    const CaveSection* section = sectionOf(cave, station.sectionId);
    if (!section) return std::nullopt;
    const auto stations = static_cast<int>(section->section.shots.size());
    // A section of n shots has stations 0 to n, so n itself is allowed here.
    if (station.station < 0 || station.station > stations) return std::nullopt;
    return gaugeDepth(cave, *section, station.station);
}

StationDepths stationDepthsOf(const Cave& cave, const CaveResult& result) {
    const std::size_t n = result.stations.size();
    StationDepths out;
    out.depths.assign(n, 0.0);
    out.dry.assign(n, false);
    // The gauge first: the first of a station's section stations read under water.
    std::vector<std::size_t> dryStations;
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<double> wet;
        // A station reached from several sections is wet as soon as one of its refs, in order,
        // gives a depth of 0 or more; a negative depth (above the water) or a ref outside the cave
        // does not count.
        for (const StationRef& ref : result.stations[i].refs) {
            const auto depth = gaugeDepth(cave, ref);
            if (depth && *depth >= 0.0) {
                wet = depth;
                break;
            }
        }
        if (wet) {
            out.depths[i] = noNegativeZero(*wet);
        } else {
            out.dry[i] = true;
            dryStations.push_back(i);
        }
    }
    if (dryStations.empty()) return out;

    // Dry stations: below the entrance of their part, else the highest fixed point.
    DisjointSets parts(n);
    // Legs whose ends fall outside the station list are left out rather than indexed.
    for (const ResultLeg& leg : result.legs) {
        if (leg.from < n && leg.to < n) parts.unite(leg.from, leg.to);
    }
    std::map<std::size_t, double> entranceOf;
    std::optional<double> highestFix;
    for (std::size_t i = 0; i < n; ++i) {
        const ResultStation& s = result.stations[i];
        if (s.entrance) {
            // When a part has two entrances, the higher one is kept.
            const auto [at, added] = entranceOf.emplace(parts.find(i), s.position.up);
            if (!added) at->second = std::max(at->second, s.position.up);
        }
        if (s.fixed) highestFix = std::max(highestFix.value_or(s.position.up), s.position.up);
    }
    // A water surface is higher than the station it holds.
    for (const FixedPoint& point : cave.fixedPoints) {
        if (point.kind == FixedPoint::Kind::WaterSurface) {
            highestFix = std::max(highestFix.value_or(point.z), point.z);
        }
    }
    bool byEntrance = false;
    bool byFix = false;
    // Example: a dry station at up -12 in a part whose entrance is at up 3 gets depth 15; with no
    // entrance in its part but a fix at 20, it gets 32; with nothing fixed, it gets 12.
    for (const std::size_t i : dryStations) {
        double zero = 0.0;
        if (const auto e = entranceOf.find(parts.find(i)); e != entranceOf.end()) {
            zero = e->second;
            byEntrance = true;
        } else if (highestFix) {
            zero = *highestFix;
            byFix = true;
        }
        out.depths[i] = noNegativeZero(zero - result.stations[i].position.up);
    }
    // Entrance is reported if any dry station used an entrance, HighestFixedPoint only if none did
    // and some used a fix, and Surface when every dry station fell back to altitude 0.
    out.dryZero = byEntrance ? DryDepthZero::Entrance
                  : byFix    ? DryDepthZero::HighestFixedPoint
                             : DryDepthZero::Surface;
    return out;
}

std::vector<double> stationDepths(const Cave& cave, const CaveResult& result) {
    return stationDepthsOf(cave, result).depths;
}

std::string depthLegend(const StationDepths& depths) {
    const std::string gauge = "Depths below the water surface, as the diver's gauge read them";
    switch (depths.dryZero) {
        case DryDepthZero::None:
            return gauge;
        case DryDepthZero::Entrance:
            return gauge + "; dry stations below the entrance";
        case DryDepthZero::HighestFixedPoint:
            return gauge + "; dry stations below the highest fixed point (no entrance)";
        case DryDepthZero::Surface:
            return gauge + "; dry stations below altitude 0 (nothing fixed)";
    }
    // Reached only for a value outside the four named ones.
    return gauge;
}

}  // namespace quavin::cave
