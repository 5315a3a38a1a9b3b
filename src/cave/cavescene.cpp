/*
 * Turns a processed cave into vertex arrays for a 3D view and colours them. buildCaveScene places
 * every station relative to the first, gives each leg two line vertices and builds tubes from the
 * passage sizes (left, right, up, down) measured on the shots. colourCaveScene then gives one
 * colour per line and tube vertex, by depth, section, date or loop error. It relies on the layout
 * the builder makes: two line vertices per leg, and section indices that are shared between
 * legSection, tubeSection and scene.sections.
 */
#include "cavescene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "surveyexport.h"

namespace quavin::cave {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec2 {
    double east = 0.0;
    double north = 0.0;
};

// The negated test also rejects NaN, so a zero-length or broken leg gives no direction and the
// caller falls back to another one.
std::optional<Vec2> unit(double east, double north) {
    const double length = std::hypot(east, north);
    if (!(length > 1e-9)) return std::nullopt;
    return Vec2{east / length, north / length};
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
double daysSinceEpoch(const LocalDateTime& t) {
    // Counts years from March so that February, with its leap day, ends the year. Example:
    // 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 −
    // 719468 = 0. The time of day adds a fraction, so noon adds 0.5.
    int y = t.year;
    const int m = t.month;
    y -= m <= 2 ? 1 : 0;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097.0 + doe - 719468.0 + (t.hour + t.minute / 60.0) / 24.0;
}

std::string dateText(double days) {
    // Back from days to a civil date.
    const long z = static_cast<long>(std::floor(days)) + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp + (mp < 10 ? 3 : -9);
    const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", y, m, d);
    return text;
}

std::string metresText(double metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f m", metres);
    return text;
}

// Linear mix per channel, rounded: t 0 gives a and t 1 gives b. The uint8 operands are promoted to
// int, so y − x may be negative.
MapColour mix(MapColour a, MapColour b, double t) {
    const auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Negative t and NaN give the first stop, and t ≥ 1 gives the last, so stops[i + 1] stays in
// range. Example: 5 stops and t 0.6 give at 2.4, which is 40% of the way from stop 2 to stop 3.
MapColour ramp(const MapColour* stops, int count, double t) {
    if (!(t > 0.0)) return stops[0];
    if (t >= 1.0) return stops[count - 1];
    const double at = t * (count - 1);
    const int i = static_cast<int>(at);
    return mix(stops[i], stops[i + 1], at - i);
}

// The first point becomes the whole box. If no point is ever added, the bounds keep their default
// values.
void grow(SceneBounds& box, bool& first, double e, double n, double u) {
    if (first) {
        box = {e, n, u, e, n, u};
        first = false;
        return;
    }
    box.minEast = std::min(box.minEast, e);
    box.minNorth = std::min(box.minNorth, n);
    box.minUp = std::min(box.minUp, u);
    box.maxEast = std::max(box.maxEast, e);
    box.maxNorth = std::max(box.maxNorth, n);
    box.maxUp = std::max(box.maxUp, u);
}

// One station of a tube run: where it is and the passage measured there.
struct TubeStation {
    std::size_t station = 0;
    Vec2 right;  // across the passage, to the caver's right
    double left = 0.0, rightWidth = 0.0, up = 0.0, down = 0.0;
};

// Appends to the scene's tube arrays. Each station adds kTubeSides vertices in order, so ring r of
// a run starts at vertex first + r × kTubeSides.
class TubeBuilder {
public:
    TubeBuilder(CaveScene& scene, const CaveResult& result) : scene_(scene), result_(result) {}

    // Adds the tube of one run of stations of a section.
    void addRun(const std::vector<TubeStation>& run, std::uint32_t section) {
        if (run.empty()) return;
        // addRing pushes one tubeStation entry per vertex, so this count is the index of the run's
        // first vertex.
        const auto first = static_cast<std::uint32_t>(scene_.tubeStation.size());
        for (const TubeStation& s : run) addRing(s, section);
        if (run.size() == 1) {
            // A station on its own: its cross-section as a flat disc.
            for (int j = 1; j + 1 < kTubeSides; ++j) {
                scene_.tubeTriangles.insert(scene_.tubeTriangles.end(),
                                            {first, first + j, first + j + 1});
            }
            return;
        }
        // Each pair of neighbouring rings is joined by two triangles per side. j1 wraps to 0 so
        // that the last side closes the tube.
        for (std::size_t r = 0; r + 1 < run.size(); ++r) {
            const auto a = static_cast<std::uint32_t>(first + r * kTubeSides);
            const auto b = static_cast<std::uint32_t>(a + kTubeSides);
            for (int j = 0; j < kTubeSides; ++j) {
                const std::uint32_t j1 = (j + 1) % kTubeSides;
                scene_.tubeTriangles.insert(scene_.tubeTriangles.end(),
                                            {a + j, b + j, b + j1, a + j, b + j1, a + j1});
            }
        }
    }

private:
    void addRing(const TubeStation& s, std::uint32_t section) {
        const Position& p = result_.stations[s.station].position;
        const Position& o = scene_.origin;
        for (int j = 0; j < kTubeSides; ++j) {
            // Each quadrant takes its own half-width (right or left across, up or down
            // vertically), so the ring is made of four quarter-ellipses that can be lopsided.
            const double angle = 2.0 * kPi * j / kTubeSides;
            const double c = std::cos(angle);
            const double sn = std::sin(angle);
            // Right of the line at angle 0, the roof at a quarter turn.
            const double across = c * (c > 0 ? s.rightWidth : s.left);
            const double upward = sn * (sn > 0 ? s.up : s.down);
            // Positions are taken relative to the scene origin, like the stations, so the floats
            // stay small.
            const double e = p.east - o.east + across * s.right.east;
            const double n = p.north - o.north + across * s.right.north;
            const double u = p.up - o.up + upward;
            scene_.tubePositions.insert(scene_.tubePositions.end(), {float(e), float(n), float(u)});
            // The normal of an ellipse with these half-axes, pointing out.
            const double ax = std::max(c > 0 ? s.rightWidth : s.left, 0.05);
            const double az = std::max(sn > 0 ? s.up : s.down, 0.05);
            const double nx = c / ax, nz = sn / az;
            const double length = std::max(std::hypot(nx, nz), 1e-9);
            // The across component is turned into world east and north through the right vector;
            // the vertical component becomes up.
            scene_.tubeNormals.insert(scene_.tubeNormals.end(),
                                      {float(nx / length * s.right.east),
                                       float(nx / length * s.right.north), float(nz / length)});
            scene_.tubeStation.push_back(static_cast<std::uint32_t>(s.station));
            scene_.tubeSection.push_back(section);
        }
    }

    CaveScene& scene_;
    const CaveResult& result_;
};

}  // namespace

CaveScene buildCaveScene(const Cave& cave, const CaveResult& result) {
    CaveScene scene;
    // Everything is measured from the first station, so float precision is spent near the cave and
    // not on large coordinates.
    if (!result.stations.empty()) scene.origin = result.stations.front().position;
    const Position& o = scene.origin;

    std::map<int64_t, std::uint32_t> sectionIndex;
    // Gives sections indices in first-seen order. The cave's sections are numbered first; sections
    // that appear only in legs are appended after them.
    const auto indexOf = [&](int64_t id) {
        const auto [it, added] =
            sectionIndex.emplace(id, static_cast<std::uint32_t>(scene.sections.size()));
        if (added) scene.sections.push_back(id);
        return it->second;
    };
    for (const CaveSection& s : cave.sections) indexOf(s.sectionId);

    bool first = true;
    // Three floats per station, so station i starts at 3i. The legs below copy from these
    // positions.
    scene.stationPositions.reserve(result.stations.size() * 3);
    for (const ResultStation& s : result.stations) {
        const double e = s.position.east - o.east, n = s.position.north - o.north,
                     u = s.position.up - o.up;
        scene.stationPositions.insert(scene.stationPositions.end(), {float(e), float(n), float(u)});
        grow(scene.bounds, first, e, n, u);
    }

    scene.linePositions.reserve(result.legs.size() * 6);
    // Each leg adds two line vertices. lineStation records their stations for depth colouring, and
    // legSection holds one entry per leg.
    for (const ResultLeg& leg : result.legs) {
        for (const std::size_t end : {leg.from, leg.to}) {
            scene.linePositions.insert(
                scene.linePositions.end(),
                {scene.stationPositions[3 * end], scene.stationPositions[3 * end + 1],
                 scene.stationPositions[3 * end + 2]});
            scene.lineStation.push_back(static_cast<std::uint32_t>(end));
        }
        scene.legSection.push_back(indexOf(leg.sectionId));
    }

    // Where each section station and shot is in the result.
    std::map<StationRef, std::size_t> stationOf;
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        // If several result stations claim the same reference, emplace keeps the first.
        for (const StationRef& ref : result.stations[i].refs) stationOf.emplace(ref, i);
    }
    // Shots that have a leg in the result. Passage direction only uses legs that are drawn.
    std::set<std::pair<int64_t, int>> drawnLegs;
    for (const ResultLeg& leg : result.legs) drawnLegs.emplace(leg.sectionId, leg.shot);

    TubeBuilder tubes(scene, result);
    for (const CaveSection& section : cave.sections) {
        const auto& shots = section.section.shots;
        const std::uint32_t colour = indexOf(section.sectionId);
        // at[k] is the result station of section station k. There are shots.size() + 1 stations
        // because shot k runs from station k to station k + 1, as the out direction uses.
        std::vector<std::optional<std::size_t>> at(shots.size() + 1);
        for (std::size_t k = 0; k <= shots.size(); ++k) {
            const auto found = stationOf.find({section.sectionId, static_cast<int>(k)});
            if (found != stationOf.end()) at[k] = found->second;
        }
        const auto drawn = [&](std::size_t k) {
            return k < shots.size() && drawnLegs.count({section.sectionId, static_cast<int>(k)});
        };
        const auto planOf = [&](std::size_t station) { return result.stations[station].position; };
        std::vector<TubeStation> run;
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const Shot& shot = shots[k];
            // A missing station or a shot without passage sizes ends the current run, which leaves
            // a gap in the tube.
            if (!at[k] || !hasPassage(shot)) {
                tubes.addRun(run, colour);
                run.clear();
                continue;
            }
            // The tube continues only if the previous shot's leg is drawn and ended at the run's
            // last station; otherwise the run is flushed and a new one starts here.
            const bool continues = !run.empty() && k > 0 && drawn(k - 1) && at[k - 1] &&
                                   run.back().station == *at[k - 1];
            if (!continues) {
                tubes.addRun(run, colour);
                run.clear();
            }
            // The passage's direction: the bisector of the legs in and out.
            const Position here = planOf(*at[k]);
            std::optional<Vec2> in, out;
            if (k > 0 && drawn(k - 1) && at[k - 1]) {
                const Position from = planOf(*at[k - 1]);
                in = unit(here.east - from.east, here.north - from.north);
            }
            if (drawn(k) && at[k + 1]) {
                const Position to = planOf(*at[k + 1]);
                out = unit(to.east - here.east, to.north - here.north);
            }
            Vec2 d;
            // The sum of the unit vectors in and out bisects the turn. If the two point opposite
            // ways, the sum is zero and the direction falls back to the leg out.
            std::optional<Vec2> both =
                in && out ? unit(in->east + out->east, in->north + out->north) : std::nullopt;
            if (both) {
                d = *both;
            } else if (out) {
                d = *out;
            } else if (in) {
                d = *in;
            } else {
                // Bearings run clockwise from north, so east is the sine and north is the cosine.
                const double bearing = compassDegrees(shot) * kPi / 180.0;
                d = {std::sin(bearing), std::cos(bearing)};
            }
            TubeStation s;
            s.station = *at[k];
            // A quarter turn clockwise in plan. Example: heading north (0, 1) gives right as east
            // (1, 0).
            s.right = {d.north, -d.east};
            s.left = shot.left;
            s.rightWidth = shot.right;
            s.up = shot.up;
            s.down = shot.down;
            run.push_back(s);
        }
        tubes.addRun(run, colour);
    }
    // The bounds also take in the tube walls, not just the stations. If there were no stations,
    // the first tube vertex starts the box.
    for (std::size_t v = 0; v + 2 < scene.tubePositions.size(); v += 3) {
        grow(scene.bounds, first, scene.tubePositions[v], scene.tubePositions[v + 1],
             scene.tubePositions[v + 2]);
    }
    return scene;
}

// t from 0 to 1 over five evenly spaced colour stops.
MapColour depthRampColour(double t) {
    static constexpr MapColour stops[] = {
        {0, 151, 167}, {67, 160, 71}, {253, 216, 53}, {251, 140, 0}, {183, 28, 28}};
    return ramp(stops, 5, t);
}

MapColour dateRampColour(double t) {
    static constexpr MapColour stops[] = {
        {94, 53, 177}, {30, 136, 229}, {0, 172, 193}, {124, 179, 66}, {255, 179, 0}};
    return ramp(stops, 5, t);
}

std::vector<std::size_t> badLoopLegs(const CaveResult& result, std::optional<std::size_t> chosen) {
    std::set<std::size_t> legs;
    for (std::size_t l = 0; l < result.measuredLoops.size(); ++l) {
        const MeasuredLoop& loop = result.measuredLoops[l];
        // With a chosen loop, only that loop's legs are collected, and an index out of range gives
        // none; otherwise the legs of every bad loop are collected. The set sorts the legs and
        // removes repeats.
        if (chosen ? l != *chosen : !loop.bad) continue;
        for (const LoopStep& step : loop.steps) legs.insert(step.leg);
    }
    return {legs.begin(), legs.end()};
}

std::vector<std::size_t> suspectedLegs(const CaveResult& result) {
    std::vector<std::size_t> legs;
    // Kept in suspectLegs order, which is best explanation first; a leg may appear more than once.
    for (const SuspectLeg& s : result.suspectLegs) legs.push_back(s.leg);
    return legs;
}

namespace {

// A continuous legend of `count` stops from `low` to `high`.
std::vector<LegendStop> scaleLegend(double low, double high, MapColour (*colour)(double),
                                    std::string (*text)(double)) {
    std::vector<LegendStop> stops;
    constexpr int count = 5;
    for (int i = 0; i < count; ++i) {
        // Evenly spaced values. Example: low 0 and high 40 give 0, 10, 20, 30 and 40.
        const double t = i / double(count - 1);
        const double value = low + (high - low) * t;
        stops.push_back({value, colour(t), text(value)});
    }
    return stops;
}

double fraction(double value, double low, double high) {
    // A zero or inverted span gives 0, so a flat cave is drawn entirely in the first colour.
    return high > low ? (value - low) / (high - low) : 0.0;
}

}  // namespace

SceneColours colourCaveScene(const Cave& cave, const CaveScene& scene, SceneColouring colouring,
                             const SceneColourInput& input) {
    SceneColours out;
    // One colour per line vertex and one per tube vertex, sized from the scene this was built for.
    out.line.resize(scene.lineStation.size());
    out.tube.resize(scene.tubeStation.size());
    switch (colouring) {
        case SceneColouring::Depth: {
            const auto& depths = input.stationDepths;
            const auto depthOf = [&](std::uint32_t s) {
                // Stations that have no depth entry count as depth 0.
                return s < depths.size() ? depths[s] : 0.0;
            };
            double low = 0.0, high = 0.0;
            if (!depths.empty()) {
                const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
                low = *lo;
                high = *hi;
            }
            for (std::size_t v = 0; v < out.line.size(); ++v)
                out.line[v] = depthRampColour(fraction(depthOf(scene.lineStation[v]), low, high));
            for (std::size_t v = 0; v < out.tube.size(); ++v)
                out.tube[v] = depthRampColour(fraction(depthOf(scene.tubeStation[v]), low, high));
            out.continuous = true;
            out.legend = scaleLegend(low, high, depthRampColour, metresText);
            break;
        }
        case SceneColouring::Section:
        case SceneColouring::Date: {
            // Per section: its colour, its name, its trip's date.
            std::map<int64_t, const CaveSection*> sections;
            for (const CaveSection& s : cave.sections) sections.emplace(s.sectionId, &s);
            std::map<int64_t, double> tripDays;
            for (const Trip& t : cave.trips) tripDays.emplace(t.id, daysSinceEpoch(t.date));
            std::vector<double> days(scene.sections.size(), 0.0);
            std::vector<std::string> names(scene.sections.size());
            double low = std::numeric_limits<double>::max(), high = -low;
            for (std::size_t i = 0; i < scene.sections.size(); ++i) {
                const auto found = sections.find(scene.sections[i]);
                // A section that is not in the cave is named by its id, keeps day 0 and does not
                // widen the range. Its fraction may then be negative, which ramp draws as the
                // first colour.
                names[i] = found != sections.end() ? found->second->surveyName
                                                   : "section " + std::to_string(scene.sections[i]);
                if (found == sections.end()) continue;
                const auto trip = tripDays.find(found->second->tripId);
                // The trip's date is used if the trip is known; otherwise the section's own survey
                // date is used.
                days[i] = trip != tripDays.end()
                              ? trip->second
                              : daysSinceEpoch(found->second->section.dateSurvey);
                low = std::min(low, days[i]);
                high = std::max(high, days[i]);
            }
            // If no section was dated, low is still above high, so the range is reset to 0 and
            // fraction returns 0.
            if (low > high) low = high = 0.0;
            std::vector<MapColour> colour(scene.sections.size());
            for (std::size_t i = 0; i < colour.size(); ++i) {
                colour[i] = colouring == SceneColouring::Section
                                ? sectionColour(i)
                                : dateRampColour(fraction(days[i], low, high));
            }
            for (std::size_t v = 0; v < out.line.size(); ++v)
                out.line[v] = colour[scene.legSection[v / 2]];
            for (std::size_t v = 0; v < out.tube.size(); ++v)
                out.tube[v] = colour[scene.tubeSection[v]];
            if (colouring == SceneColouring::Section) {
                for (std::size_t i = 0; i < colour.size(); ++i)
                    out.legend.push_back({0.0, colour[i], names[i]});
            } else {
                out.continuous = true;
                out.legend = scaleLegend(low, high, dateRampColour, dateText);
            }
            break;
        }
        case SceneColouring::LoopError: {
            std::vector<MapColour> leg(scene.legCount(), kQuietLegColour);
            for (const std::size_t l : input.badLoopLegs)
                if (l < leg.size()) leg[l] = kBadLoopColour;
            // Suspected legs are painted after bad-loop legs, so they win where a leg is both.
            // Indices past the leg count are ignored.
            for (const std::size_t l : input.suspectedLegs)
                if (l < leg.size()) leg[l] = kSuspectedLegColour;
            for (std::size_t v = 0; v < out.line.size(); ++v) out.line[v] = leg[v / 2];
            // Tubes carry no loop information, so they are all drawn in the quiet colour.
            std::fill(out.tube.begin(), out.tube.end(), kQuietTubeColour);
            out.legend = {{0.0, kBadLoopColour, "bad loop"},
                          {0.0, kSuspectedLegColour, "suspected leg"},
                          {0.0, kQuietLegColour, "other legs"}};
            break;
        }
    }
    return out;
}

StationMeasure measureStations(const Position& a, const Position& b) {
    const double de = b.east - a.east, dn = b.north - a.north, du = b.up - a.up;
    StationMeasure m;
    m.horizontal = std::hypot(de, dn);
    m.straight = std::hypot(m.horizontal, du);
    m.vertical = du;
    // atan2(east, north) measures clockwise from north. Example: due west, de −1 and dn 0, gives
    // −90, which becomes 270.
    double bearing = std::atan2(de, dn) * 180.0 / kPi;
    if (bearing < 0) bearing += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0, and this folds it back to 0.
    if (bearing >= 360.0) bearing -= 360.0;
    m.bearing = bearing;
    return m;
}

}  // namespace quavin::cave
