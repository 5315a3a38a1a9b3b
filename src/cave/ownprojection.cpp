#include "ownprojection.h"

#include <cmath>
#include <deque>
#include <numbers>
#include <unordered_map>

#include "caveconnectivity.h"
#include "sectionprojection.h"
#include "stationnaming.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

struct Placed {
    double east = 0.0, north = 0.0, up = 0.0, along = 0.0;
};

struct Layout {
    std::vector<Placed> stations;  // in the section's own frame, up = -depth
    double depthOffset = 0.0;
};

// The section in its own frame: lengths with the trip's tape offset, the plan
// turned by the declination and compass offset it applies to every bearing.
Layout layoutOf(const Cave& cave, const CaveSection& section) {
    double turn = 0.0;
    double depthOffset = 0.0;
    double tapeOffset = 0.0;
    for (const Trip& trip : cave.trips) {
        if (trip.id != section.tripId) continue;
        const Calibration& c = trip.calibration;
        turn = c.compassOffset +
               (c.declination == Calibration::Declination::Degrees ? c.declinationDegrees : 0.0);
        depthOffset = c.depthOffset;
        tapeOffset = c.tapeOffset;
    }
    const double angle = turn * std::numbers::pi / 180.0;
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    Section corrected = section.section;
    if (tapeOffset != 0.0) {
        for (Shot& shot : corrected.shots) {
            if (isLeg(shot)) shot.length += tapeOffset;
        }
    }
    const SectionProjection projection = projectSection(corrected);
    Layout layout;
    layout.depthOffset = depthOffset;
    const int n = surveyedStations(section.section);
    for (int k = 0; k < n && k < static_cast<int>(projection.stations.size()); ++k) {
        const ProjectedStation& s = projection.stations[static_cast<std::size_t>(k)];
        // A bearing turned clockwise by `angle` turns the plan the same way.
        layout.stations.push_back({s.east * cosA + s.north * sinA, s.north * cosA - s.east * sinA,
                                   -(s.depth + depthOffset), s.along});
    }
    return layout;
}

double legLength(const Position& a, const Position& b) {
    return std::hypot(a.east - b.east, a.north - b.north, a.up - b.up);
}

}  // namespace

void placeByOwnProjection(const Cave& cave, CaveModel& model) {
    const std::size_t n = cave.sections.size();
    std::vector<Layout> layouts;
    layouts.reserve(n);
    std::unordered_map<int64_t, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        layouts.push_back(layoutOf(cave, cave.sections[i]));
        index.emplace(cave.sections[i].sectionId, i);
    }
    std::vector<std::vector<const Join*>> joinsOf(n);
    for (const Join& join : cave.joins) {
        const auto a = index.find(join.a.sectionId);
        const auto b = index.find(join.b.sectionId);
        if (a == index.end() || b == index.end()) continue;
        joinsOf[a->second].push_back(&join);
        joinsOf[b->second].push_back(&join);
    }

    auto& stations = model.result.stations;
    std::vector<bool> placed(n, false);
    std::vector<bool> stationPlaced(stations.size(), false);
    std::deque<std::size_t> queue;
    // Puts section i so that its station k lands at `at` (along: profile distance).
    auto place = [&](std::size_t i, int k, const Position& at, double along) {
        const Layout& layout = layouts[i];
        if (placed[i] || k < 0 || k >= static_cast<int>(layout.stations.size())) return;
        placed[i] = true;
        const Placed& anchor = layout.stations[static_cast<std::size_t>(k)];
        for (std::size_t s = 0; s < layout.stations.size(); ++s) {
            const std::size_t station = model.stationOf[i][s];
            if (stationPlaced[station]) continue;
            stationPlaced[station] = true;
            const Placed& p = layout.stations[s];
            stations[station].position = {at.east + p.east - anchor.east,
                                          at.north + p.north - anchor.north,
                                          at.up + p.up - anchor.up};
            stations[station].profileX = along + p.along - anchor.along;
        }
        queue.push_back(i);
    };
    auto spread = [&] {
        while (!queue.empty()) {
            const std::size_t i = queue.front();
            queue.pop_front();
            for (const Join* join : joinsOf[i]) {
                const bool fromA = join->a.sectionId == cave.sections[i].sectionId;
                const StationRef& here = fromA ? join->a : join->b;
                const StationRef& there = fromA ? join->b : join->a;
                const std::size_t j = index.at(there.sectionId);
                if (placed[j] || here.station >= static_cast<int>(layouts[i].stations.size())) {
                    continue;
                }
                const ResultStation& at =
                    stations[model.stationOf[i][static_cast<std::size_t>(here.station)]];
                place(j, there.station, at.position, at.profileX);
            }
        }
    };

    for (const FixedPoint& point : cave.fixedPoints) {
        const auto at = index.find(point.station.sectionId);
        if (at == index.end()) continue;
        const std::size_t i = at->second;
        const int k = point.station.station;
        if (k < 0 || k >= static_cast<int>(layouts[i].stations.size())) continue;
        // A water surface: the station is as deep below it as the gauge read there.
        const double z = point.kind == FixedPoint::Kind::WaterSurface
                             ? point.z + layouts[i].stations[static_cast<std::size_t>(k)].up
                             : point.z;
        place(i, k, {point.x, point.y, z}, 0.0);
        spread();
    }
    // What no fixed point reaches hangs from its first section's station 0,
    // at the cave's origin and that station's depth, as the Survex project places it.
    const FixedPoint* origin = cave.fixedPoints.empty() ? nullptr : &cave.fixedPoints.front();
    const Position base{origin ? origin->x : 0.0, origin ? origin->y : 0.0,
                        origin && origin->epsg > 0 ? origin->z : 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        if (placed[i] || layouts[i].stations.empty()) continue;
        place(i, 0, {base.east, base.north, base.up + layouts[i].stations.front().up}, 0.0);
        spread();
    }

    CaveSummary& summary = model.result.summary;
    summary = {};
    for (const ResultLeg& leg : model.result.legs) {
        const Position& a = stations[leg.from].position;
        const Position& b = stations[leg.to].position;
        summary.totalLength += legLength(a, b);
        summary.horizontalLength += std::hypot(a.east - b.east, a.north - b.north);
    }
    bool first = true;
    double low = 0.0, high = 0.0;
    for (const ResultStation& s : stations) {
        low = first ? s.position.up : std::min(low, s.position.up);
        high = first ? s.position.up : std::max(high, s.position.up);
        first = false;
    }
    summary.verticalRange = high - low;
    // Each leg beyond a tree of the stations it connects closes a loop.
    std::vector<std::size_t> parent(stations.size());
    for (std::size_t s = 0; s < parent.size(); ++s) parent[s] = s;
    auto find = [&](std::size_t s) {
        while (parent[s] != s) s = parent[s] = parent[parent[s]];
        return s;
    };
    for (const ResultLeg& leg : model.result.legs) {
        const std::size_t a = find(leg.from), b = find(leg.to);
        if (a == b) {
            ++summary.loops;
        } else {
            parent[a] = b;
        }
    }
}

std::vector<Position> measuredLegs(const Cave& cave, const CaveModel& model) {
    std::unordered_map<int64_t, std::size_t> index;
    std::vector<Layout> layouts;
    layouts.reserve(cave.sections.size());
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        index.emplace(cave.sections[i].sectionId, i);
        layouts.push_back(layoutOf(cave, cave.sections[i]));
    }
    std::vector<Position> legs;
    legs.reserve(model.result.legs.size());
    for (const ResultLeg& leg : model.result.legs) {
        const auto at = index.find(leg.sectionId);
        const std::size_t k = static_cast<std::size_t>(leg.shot);
        if (at == index.end() || k + 1 >= layouts[at->second].stations.size()) {
            legs.emplace_back();
            continue;
        }
        const Placed& a = layouts[at->second].stations[k];
        const Placed& b = layouts[at->second].stations[k + 1];
        legs.push_back({b.east - a.east, b.north - a.north, b.up - a.up});
    }
    return legs;
}

}  // namespace quavin::cave
