#include "ownprojection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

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

// A loop's closing point: where section `section` (placed from its station
// `anchor`) would put its station `at`, against where that point already was.
struct Closure {
    std::size_t section = 0;
    std::size_t rank = 0;  // how many sections were placed before it
    int anchor = 0;        // its station placed first (or the one that placed `at` already)
    int at = 0;
    Position misclosure;  // where this way puts it minus where it is
};

// The stations along a way through the legs of `allowed` sections, from
// `from` to `to` (both included), fewest legs first; empty when there is none.
std::vector<std::size_t> wayThrough(const std::vector<std::vector<std::size_t>>& legsAt,
                                    const std::vector<ResultLeg>& legs,
                                    const std::vector<bool>& allowedLeg, std::size_t from,
                                    std::size_t to) {
    std::vector<std::size_t> came(legsAt.size(), SIZE_MAX);
    std::deque<std::size_t> queue{from};
    came[from] = from;
    while (!queue.empty() && came[to] == SIZE_MAX) {
        const std::size_t here = queue.front();
        queue.pop_front();
        for (const std::size_t l : legsAt[here]) {
            if (!allowedLeg[l]) continue;
            const std::size_t next = legs[l].from == here ? legs[l].to : legs[l].from;
            if (came[next] != SIZE_MAX) continue;
            came[next] = here;
            queue.push_back(next);
        }
    }
    std::vector<std::size_t> way;
    if (came[to] == SIZE_MAX) return way;
    for (std::size_t s = to; s != from; s = came[s]) way.push_back(s);
    way.push_back(from);
    std::reverse(way.begin(), way.end());
    return way;
}

// Each loop the projection left open, with its misclosure: the section that
// closed it from its anchor to the closing station, then back to the anchor
// the shortest way through the sections placed before it. A self-closing
// section's loop is its own legs between the two.
void addOpenLoops(CaveModel& model, const std::vector<Closure>& closures,
                  const std::vector<std::size_t>& order,
                  const std::vector<std::vector<std::size_t>>& legsOf,
                  const std::vector<double>& ownLength) {
    const auto& legs = model.result.legs;
    std::vector<std::vector<std::size_t>> legsAt(model.result.stations.size());
    for (std::size_t l = 0; l < legs.size(); ++l) {
        legsAt[legs[l].from].push_back(l);
        legsAt[legs[l].to].push_back(l);
    }
    std::vector<bool> allowed(legs.size(), false);
    std::size_t allowedSections = 0;
    for (const Closure& c : closures) {
        // Closures come in the order sections were placed: the way back runs
        // through the sections placed before this one.
        for (; allowedSections < c.rank && allowedSections < order.size(); ++allowedSections) {
            for (const std::size_t l : legsOf[order[allowedSections]]) allowed[l] = true;
        }
        const auto& stationOf = model.stationOf[c.section];
        const auto lo = static_cast<std::size_t>(std::min(c.anchor, c.at));
        const auto hi = static_cast<std::size_t>(std::max(c.anchor, c.at));
        Loop loop;
        double length = 0.0;
        for (const std::size_t l : legsOf[c.section]) {
            const auto shot = static_cast<std::size_t>(legs[l].shot);
            if (shot >= lo && shot < hi) length += ownLength[l];
        }
        for (std::size_t s = lo; s <= hi; ++s) loop.stations.push_back(stationOf[s]);
        if (c.anchor > c.at) std::reverse(loop.stations.begin(), loop.stations.end());
        // The way back, unless the section closed on itself.
        if (loop.stations.front() != loop.stations.back()) {
            const std::vector<std::size_t> back =
                wayThrough(legsAt, legs, allowed, loop.stations.back(), loop.stations.front());
            if (back.empty()) continue;  // no way found: its misclosure stays unknown
            for (std::size_t w = 1; w < back.size(); ++w) {
                loop.stations.push_back(back[w]);
                for (const std::size_t l : legsAt[back[w]]) {
                    const ResultLeg& leg = legs[l];
                    if (allowed[l] && ((leg.from == back[w - 1] && leg.to == back[w]) ||
                                       (leg.to == back[w - 1] && leg.from == back[w]))) {
                        length += ownLength[l];
                        break;
                    }
                }
            }
        }
        loop.length = length;
        loop.error = std::hypot(c.misclosure.east, c.misclosure.north, c.misclosure.up);
        loop.percent = length > 0.0 ? loop.error / length * 100.0 : 0.0;
        model.result.loops.push_back(std::move(loop));
    }
    std::stable_sort(model.result.loops.begin(), model.result.loops.end(),
                     [](const Loop& a, const Loop& b) { return a.percent > b.percent; });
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
    auto& legs = model.result.legs;
    // Each section's legs; a leg runs from its shot's station to the next.
    std::vector<std::vector<std::size_t>> legsOf(n);
    for (std::size_t l = 0; l < legs.size(); ++l) {
        const auto at = index.find(legs[l].sectionId);
        if (at != index.end()) legsOf[at->second].push_back(l);
    }
    const auto own = [&](const ResultLeg& leg) -> std::optional<std::pair<Placed, Placed>> {
        const Layout& layout = layouts[index.at(leg.sectionId)];
        const auto k = static_cast<std::size_t>(leg.shot);
        if (leg.shot < 0 || k + 1 >= layout.stations.size()) return std::nullopt;
        return std::pair{layout.stations[k], layout.stations[k + 1]};
    };
    std::vector<bool> placed(n, false);
    std::vector<bool> stationPlaced(stations.size(), false);
    std::vector<Closure> closures;
    std::vector<std::size_t> order;  // sections as they were placed
    // Which section placed each station, as which of its own stations.
    std::vector<std::pair<std::size_t, int>> placedBy(stations.size());
    std::deque<std::size_t> queue;
    // Puts section i so that its station k lands at `at` (along: profile distance).
    auto place = [&](std::size_t i, int k, const Position& at, double along) {
        const Layout& layout = layouts[i];
        if (placed[i] || k < 0 || k >= static_cast<int>(layout.stations.size())) return;
        placed[i] = true;
        const Placed& anchor = layout.stations[static_cast<std::size_t>(k)];
        const auto here = [&](const Placed& p) {
            return Position{at.east + p.east - anchor.east, at.north + p.north - anchor.north,
                            at.up + p.up - anchor.up};
        };
        for (std::size_t s = 0; s < layout.stations.size(); ++s) {
            const std::size_t station = model.stationOf[i][s];
            const Placed& p = layout.stations[s];
            if (stationPlaced[station]) {
                // Already placed another way: a loop, left open.
                if (static_cast<int>(s) != k) {
                    const Position was = stations[station].position, now = here(p);
                    // A section that comes back to its own station closes a loop of its own.
                    const int from = placedBy[station].first == i ? placedBy[station].second : k;
                    closures.push_back(
                        {i,
                         order.size(),
                         from,
                         static_cast<int>(s),
                         {now.east - was.east, now.north - was.north, now.up - was.up}});
                }
                continue;
            }
            stationPlaced[station] = true;
            placedBy[station] = {i, static_cast<int>(s)};
            stations[station].position = here(p);
            stations[station].profileX = along + p.along - anchor.along;
        }
        // Each leg keeps its own run along the profile, also where its end
        // was placed by another section.
        for (const std::size_t l : legsOf[i]) {
            if (const auto ends = own(legs[l])) {
                legs[l].profile = ProfileEnds{along + ends->first.along - anchor.along,
                                              along + ends->second.along - anchor.along};
            }
        }
        order.push_back(i);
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
    summary.loopsOpen = true;
    // Lengths are the legs' own: a loop's misclosure is no leg's length.
    std::vector<double> ownLength(legs.size(), 0.0);
    for (std::size_t l = 0; l < legs.size(); ++l) {
        const auto ends = own(legs[l]);
        if (!ends) continue;
        const double east = ends->second.east - ends->first.east;
        const double north = ends->second.north - ends->first.north;
        ownLength[l] = std::hypot(east, north, ends->second.up - ends->first.up);
        summary.totalLength += ownLength[l];
        summary.horizontalLength += std::hypot(east, north);
    }
    addOpenLoops(model, closures, order, legsOf, ownLength);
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
    const std::size_t measured = model.result.loops.size();
    summary.loopsUnmeasured = summary.loops > measured ? summary.loops - measured : 0;
    summary.worstMisclosure = measured == 0 ? 0.0 : model.result.loops.front().percent;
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
