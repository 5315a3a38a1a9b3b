/*
 * Builds the passage walls of a processed cave as runs of paired points: in plan, the walls left
 * and right of the passage; in profile, the roof and floor above and below each station.
 * passageWalls indexes the result's stations and legs by section and shot, and placeOf turns these
 * into per-section lookups. WallBuilder walks each section's shots in order and adds one pair of
 * points per from-station that measured passage. A run is cut where a station has no place, no
 * passage or no drawn leg from the previous station. take returns the runs in section order.
 */
#include "cavewalls.h"

#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "surveyexport.h"

namespace quavin::cave {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

struct Direction {
    double east = 0.0;
    double north = 0.0;
};

// Returns nullopt for a near-zero vector, and also for NaN, because the comparison is then false;
// (3, 4) becomes (0.6, 0.8).
std::optional<Direction> unit(double east, double north) {
    const double length = std::hypot(east, north);
    if (!(length > 1e-9)) return std::nullopt;
    return Direction{east / length, north / length};
}

// What the walls of one section need from the processed cave.
struct SectionPlace {
    // Has shots + 1 entries: entry k is the from-station of shot k, and the last entry is the
    // final shot's to-station.
    std::vector<std::optional<std::size_t>> station;  // per section station: the result's
    std::vector<const ResultLeg*> leg;                // per shot: its leg, if drawn
};

SectionPlace placeOf(const CaveSection& section, const std::map<StationRef, std::size_t>& stations,
                     const std::map<std::pair<int64_t, int>, const ResultLeg*>& legs) {
    SectionPlace place;
    const std::size_t shots = section.section.shots.size();
    place.station.resize(shots + 1);
    place.leg.resize(shots, nullptr);
    // The inclusive bound covers the final to-station; stations the result does not place stay
    // empty.
    for (std::size_t k = 0; k <= shots; ++k) {
        const auto found = stations.find(StationRef{section.sectionId, static_cast<int>(k)});
        if (found != stations.end()) place.station[k] = found->second;
    }
    for (std::size_t k = 0; k < shots; ++k) {
        const auto found = legs.find({section.sectionId, static_cast<int>(k)});
        if (found != legs.end()) place.leg[k] = found->second;
    }
    return place;
}

class WallBuilder {
public:
    // result and plan are held by reference, so both must outlive the builder; plan is indexed
    // like result.stations.
    WallBuilder(const CaveResult& result, WallView view, const std::vector<Position>& plan)
        : result_(result), view_(view), plan_(plan) {}

    void add(const CaveSection& section, const SectionPlace& place) {
        const auto& shots = section.section.shots;
        // Where the run's last leg ends along the profile; NaN: no leg.
        double lastProfileEnd = std::nan("");
        // Only from-stations get points, since a shot carries the passage at its from-station; the
        // section's final station never adds a pair.
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const Shot& shot = shots[k];
            // A station with no place or no passage ends the run, which breaks the wall there.
            if (!place.station[k] || !hasPassage(shot)) {
                close();
                continue;
            }
            const std::size_t station = *place.station[k];
            const auto [a, b] = view_ == WallView::Plan ? planPoints(place, k, shot)
                                                        : profilePoints(place, k, shot);
            // A run goes on only over a leg drawn between this station and
            // the previous one (and, in profile, not across a break of extend).
            const bool continues =
                !run_.stations.empty() && k > 0 && place.leg[k - 1] &&
                place.station[k - 1] == run_.stations.back() &&
                (view_ == WallView::Plan || std::abs(lastProfileEnd - a.x) < 1e-6);
            // In profile, a.x is where this station's own leg starts, and it must match the
            // previous leg's end within 1e-6. After a shot with no leg, that end is NaN and the
            // test fails.
            if (!continues) close();
            run_.sectionId = section.sectionId;
            run_.stations.push_back(station);
            run_.sideA.push_back(a);
            run_.sideB.push_back(b);
            // Kept for the next station's continuation test; it is NaN when this shot draws no
            // leg.
            lastProfileEnd = place.leg[k] ? legProfile(result_, *place.leg[k]).to : std::nan("");
        }
        close();
    }

    std::vector<WallRun> take() {
        close();
        // Closes the open run first so that it is not lost.
        return std::move(runs_);
    }

private:
    Position at(std::size_t station) const { return plan_[station]; }

    // The passage's direction at station k: the bisector of the legs drawn
    // into and out of it, else the one there is, else the shot's heading.
    Direction directionAt(const SectionPlace& place, std::size_t k, const Shot& shot) const {
        // A neighbour counts only through a leg the result draws. station[k + 1] always exists
        // because place holds shots + 1 entries.
        const std::size_t here = *place.station[k];
        std::optional<Direction> in, out;
        if (k > 0 && place.leg[k - 1] && place.station[k - 1]) {
            const Position from = at(*place.station[k - 1]);
            in = unit(at(here).east - from.east, at(here).north - from.north);
        }
        if (place.leg[k] && place.station[k + 1]) {
            const Position to = at(*place.station[k + 1]);
            out = unit(to.east - at(here).east, to.north - at(here).north);
        }
        if (in && out) {
            // The sum of two unit vectors bisects them. When the legs turn back on themselves the
            // sum is near zero, unit returns nothing, and the out leg is used instead.
            if (auto both = unit(in->east + out->east, in->north + out->north)) return *both;
        }
        if (out) return *out;
        if (in) return *in;
        // The bearing runs clockwise from north, so east is its sine and north its cosine: 90
        // degrees gives (1, 0).
        const double bearing = compassDegrees(shot) * kDegree;
        return {std::sin(bearing), std::cos(bearing)};
    }

    std::pair<WallPoint, WallPoint> planPoints(const SectionPlace& place, std::size_t k,
                                               const Shot& shot) const {
        const Direction d = directionAt(place, k, shot);
        // d turned a quarter clockwise: facing north (0, 1), right is east (1, 0). sideA is the
        // left wall and sideB the right.
        const Direction right{d.north, -d.east};
        const Position p = at(*place.station[k]);
        return {WallPoint{p.east - shot.left * right.east, p.north - shot.left * right.north},
                WallPoint{p.east + shot.right * right.east, p.north + shot.right * right.north}};
    }

    std::pair<WallPoint, WallPoint> profilePoints(const SectionPlace& place, std::size_t k,
                                                  const Shot& shot) const {
        const ResultStation& s = result_.stations[*place.station[k]];
        double along = s.profileX;
        // The position along the profile is this station's own leg's start, else the end of the
        // leg into it, else the station's profileX. The two ends of a station's legs can lie at
        // different places along the profile.
        if (place.leg[k]) {
            along = legProfile(result_, *place.leg[k]).from;
        } else if (k > 0 && place.leg[k - 1]) {
            along = legProfile(result_, *place.leg[k - 1]).to;
        }
        // sideA is the roof, up metres above the station; sideB is the floor, down metres below
        // it.
        return {WallPoint{along, s.position.up + shot.up},
                WallPoint{along, s.position.up - shot.down}};
    }

    void close() {
        // Empty runs are dropped, so close can be called at any point; run_ is reset after the
        // move.
        if (!run_.stations.empty()) runs_.push_back(std::move(run_));
        run_ = WallRun{};
    }

    const CaveResult& result_;
    WallView view_;
    const std::vector<Position>& plan_;
    WallRun run_;
    std::vector<WallRun> runs_;
};

}  // namespace

std::vector<WallRun> passageWalls(const Cave& cave, const CaveResult& result, WallView view,
                                  const std::vector<Position>* planPositions) {
    std::map<StationRef, std::size_t> stations;
    // A result station may carry several refs, and each maps to that station's index; emplace
    // keeps the first index if a ref repeats.
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        for (const StationRef& ref : result.stations[i].refs) stations.emplace(ref, i);
    }
    std::map<std::pair<int64_t, int>, const ResultLeg*> legs;
    // Legs are keyed by section and shot; if a key repeats, the first leg is kept.
    for (const ResultLeg& leg : result.legs) legs.emplace(std::pair{leg.sectionId, leg.shot}, &leg);

    std::vector<Position> own;
    // The caller's plan positions are used only when there is one per result station. Otherwise
    // the result's own positions are copied into own, which outlives the builder within this
    // scope.
    if (!planPositions || planPositions->size() != result.stations.size()) {
        own.reserve(result.stations.size());
        for (const ResultStation& s : result.stations) own.push_back(s.position);
        planPositions = &own;
    }
    WallBuilder builder(result, view, *planPositions);
    // Sections go in the cave's order, so the runs come out section by section.
    for (const CaveSection& section : cave.sections)
        builder.add(section, placeOf(section, stations, legs));
    return builder.take();
}

}  // namespace quavin::cave
