/*
 * Checks whether a cave's fixed points and a processed result agree with what the survey can bear.
 * fixMisfits places a copy of the cave from one fixed point at a time by the program's own
 * projection. surveyDistances, a shortest-path search over the legs, then gives how much survey
 * joins that point to each later one. Each later point's given coordinates are compared with where
 * the survey put it, allowing 1 m plus 2 % of that survey. implausiblePlacement rejects results
 * that put a station far beyond all the survey there is. joinReach gives the plan pull and the
 * allowed miss for a proposed join.
 */
#include "caveplausibility.h"

#include "cavegeoreference.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <queue>

#include "cavemodel.h"
#include "ownprojection.h"
#include "stationnaming.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

// Straight-line distance in metres through all three axes.
double distance(const Position& a, const Position& b) {
    return std::hypot(a.east - b.east, a.north - b.north, a.up - b.up);
}

// The section is found by id and the station number is looked up in its row of stationOf. The
// result is empty when the section is absent or the number is negative or past the end of that
// row.
std::optional<std::size_t> stationIndex(const Cave& cave, const CaveModel& model,
                                        const StationRef& ref) {
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        if (cave.sections[i].sectionId != ref.sectionId) continue;
        if (ref.station < 0 || static_cast<std::size_t>(ref.station) >= model.stationOf[i].size()) {
            return std::nullopt;
        }
        return model.stationOf[i][static_cast<std::size_t>(ref.station)];
    }
    return std::nullopt;
}

// The length of legs on the shortest way from `from` to every station, by the
// placed positions of their ends; infinity where the survey does not reach.
std::vector<double> surveyDistances(const CaveResult& result, std::size_t from) {
    const std::size_t n = result.stations.size();
    std::vector<std::vector<std::pair<std::size_t, double>>> next(n);
    for (const ResultLeg& leg : result.legs) {
        // Legs that name a station outside the result are skipped, so the index below never runs
        // past `next`.
        if (leg.from >= n || leg.to >= n) continue;
        // A leg's weight is the distance between its placed ends, not its measured length, so
        // distances follow the positions this result gave.
        const double length =
            distance(result.stations[leg.from].position, result.stations[leg.to].position);
        next[leg.from].emplace_back(leg.to, length);
        next[leg.to].emplace_back(leg.from, length);
    }
    std::vector<double> best(n, std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, std::size_t>;
    // std::greater makes this a min-heap, so the nearest unsettled station is always taken first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    best[from] = 0.0;
    queue.push({0.0, from});
    while (!queue.empty()) {
        const auto [d, s] = queue.top();
        queue.pop();
        // A station can be queued more than once as shorter ways are found. For example, with
        // entries at 12 m and later 9 m, best holds 9, so the 12 m entry is dropped here
        // unexpanded.
        if (d > best[s]) continue;
        for (const auto& [t, length] : next[s]) {
            if (d + length < best[t]) {
                best[t] = d + length;
                queue.push({best[t], t});
            }
        }
    }
    return best;
}

// A water-surface point only fixes a depth, so it is left out of the comparisons between fixes.
bool placesStation(const FixedPoint& point) {
    return point.kind != FixedPoint::Kind::WaterSurface;
}

}  // namespace

std::vector<FixMisfit> fixMisfits(const Cave& givenCave) {
    // Two fixes are compared in the cave's one system, never as raw numbers
    // of two systems.
    const CaveInItsSystem inSystem(givenCave);
    const Cave& cave = inSystem.cave();
    std::vector<FixMisfit> misfits;
    std::vector<const FixedPoint*> points;
    for (const FixedPoint& point : cave.fixedPoints) {
        if (placesStation(point)) points.push_back(&point);
    }
    // A point marked here was already compared with an earlier point joined to it. It is neither
    // compared again nor used as a start of its own.
    std::vector<bool> compared(points.size(), false);
    for (std::size_t f = 0; f < points.size(); ++f) {
        if (compared[f]) continue;
        compared[f] = true;
        // The cave placed by the survey from this point alone.
        Cave alone = cave;
        alone.fixedPoints = {*points[f]};
        CaveModel model = caveModel(alone);
        placeByOwnProjection(alone, model);
        const auto start = stationIndex(alone, model, points[f]->station);
        if (!start) continue;
        const std::vector<double> between = surveyDistances(model.result, *start);
        for (std::size_t o = f + 1; o < points.size(); ++o) {
            const auto at = stationIndex(alone, model, points[o]->station);
            // Points the survey does not reach from here stay unmarked, so they are compared later
            // from a point in their own part.
            if (!at || !std::isfinite(between[*at])) continue;
            compared[o] = true;  // one comparison per point: with the first it is joined to
            const FixedPoint& other = *points[o];
            const double misfit =
                distance(model.result.stations[*at].position, {other.x, other.y, other.z});
            // The allowance grows with the survey between them. Over 200 m it is 1 + 0.02 × 200 =
            // 5 m, so a misfit of 6 m is reported and one of 4 m is not.
            if (misfit <= kMisfitMetres + kMisfitFraction * between[*at]) continue;
            // A station with no name is written as "?" rather than dropping the message.
            const std::string a = stationName(cave, points[f]->station).value_or("?");
            const std::string b = stationName(cave, other.station).value_or("?");
            misfits.push_back({points[f]->station, other.station, misfit, between[*at],
                               "fixed points " + a + " and " + b + " disagree by " +
                                   fixedDecimal(misfit, 2) + " m: the " +
                                   fixedDecimal(between[*at], 1) +
                                   " m of survey between them put " + b + " there, more than the " +
                                   fixedDecimal(kMisfitMetres + kMisfitFraction * between[*at], 2) +
                                   " m a survey can miss by (1 m + 2 %); check their coordinates"});
        }
    }
    return misfits;
}

std::optional<std::string> implausiblePlacement(const Cave& givenCave, const CaveResult& result) {
    const CaveInItsSystem inSystem(givenCave);
    const Cave& cave = inSystem.cave();
    double surveyLength = 0.0;
    for (const CaveSection& section : cave.sections) {
        for (const Shot& shot : section.section.shots) {
            // Only legs with a finite length count, and by absolute value, so a negative or
            // missing length cannot shrink the limit.
            if (isLeg(shot) && std::isfinite(shot.length)) surveyLength += std::abs(shot.length);
        }
    }
    std::vector<Position> anchors;
    for (const FixedPoint& point : cave.fixedPoints) anchors.push_back({point.x, point.y, point.z});
    // Without fixed points the origin is the one anchor, matching where an unfixed survey starts.
    if (anchors.empty()) anchors.push_back({});
    // A cave of a few short legs still hangs a depth below its entrance.
    const double limit = kAbsurdFactor * std::max(surveyLength, 10.0);
    for (const ResultStation& station : result.stations) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Position& anchor : anchors) {
            nearest = std::min(nearest, distance(station.position, anchor));
        }
        // The negated test also rejects a NaN distance, since NaN > limit is false. An infinite
        // distance is rejected by isfinite. Only the first bad station is reported.
        if (!(nearest > limit) && std::isfinite(nearest)) continue;
        return "cavern put " + station.name + " " + fixedDecimal(nearest / 1000.0, 1) +
               " km from the fixed points, more than " + fixedDecimal(kAbsurdFactor, 0) +
               " times the cave's " + fixedDecimal(surveyLength, 1) +
               " m of survey: the fixed points cannot all be right (quavin cave show lists them)";
    }
    return std::nullopt;
}

namespace {

// The survey's length from `station` to the nearest fixed station; infinity
// when none is reached.
double toNearestFix(const CaveResult& result, const std::vector<double>& from) {
    // Infinity when no station in the result is flagged fixed, or none of them is reached.
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        if (result.stations[i].fixed) nearest = std::min(nearest, from[i]);
    }
    return nearest;
}

}  // namespace

std::optional<JoinReach> joinReach(const CaveResult& result, std::size_t a, std::size_t b) {
    if (a >= result.stations.size() || b >= result.stations.size()) return std::nullopt;
    const Position& pa = result.stations[a].position;
    const Position& pb = result.stations[b].position;
    // Only the horizontal separation counts, since a join is judged in plan.
    const double plan = std::hypot(pa.east - pb.east, pa.north - pb.north);
    if (!std::isfinite(plan)) return std::nullopt;
    const std::vector<double> fromA = surveyDistances(result, a);
    double survey = fromA[b];
    // The stations are not joined by survey, so each part's survey to its own nearest fixed
    // station stands in for the way between them. For example, 30 m + 70 m gives an allowance of 1
    // + 2 = 3 m. If either part has no fixed station, the result is nothing.
    if (!std::isfinite(survey)) {
        survey = toNearestFix(result, fromA) + toNearestFix(result, surveyDistances(result, b));
        if (!std::isfinite(survey)) return std::nullopt;
    }
    return JoinReach{plan, kMisfitMetres + kMisfitFraction * survey};
}

}  // namespace quavin::cave
