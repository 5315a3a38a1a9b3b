/*
 * Builds the cave leg by leg from true station positions held in `stations`, one list per section.
 * Each section starts at a random station of an earlier one, or at 2 m depth for the first. Most
 * sections wander on a slowly turning heading. A loop section instead walks in even steps to a
 * station picked beforehand and is joined there. Each leg goes through shotBetween, so the next
 * leg starts where the rounded reading really ends. Length noise is added only afterwards, so the
 * stored positions stay true while the readings carry the misclosure.
 */
#include "syntheticcave.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quavin::test {
namespace {

struct Point {
    double east = 0.0, north = 0.0, depth = 0.0;
};

// Rounds to whole centimetres, half away from zero: 1.235 m gives 1.24 m.
double centimetres(double metres) {
    return std::round(metres * 100.0) / 100.0;
}

// A shot from a to b, in the instrument's units; the returned point is
// where the shot really ends once rounded.
Shot shotBetween(const Point& a, const Point& b, Point& reached) {
    // dz comes from the rounded depths, so the flat run worked out below agrees with depthIn and
    // depthOut as stored.
    const double dz = centimetres(b.depth) - centimetres(a.depth);
    const double run = std::hypot(b.east - a.east, b.north - a.north);
    Shot shot;
    shot.length = centimetres(std::max(std::hypot(run, dz), std::abs(dz)));
    double bearing = std::atan2(b.east - a.east, b.north - a.north) * 180.0 / std::numbers::pi;
    if (bearing < 0) bearing += 360.0;
    // The bearing is already in [0, 360), but 359.96 degrees rounds to 3600 tenths; the modulo
    // turns that into 0.
    shot.headingIn = shot.headingOut = std::lround(bearing * 10.0) % 3600;
    shot.depthIn = centimetres(a.depth);
    shot.depthOut = centimetres(b.depth);
    // The max keeps a rounded length a little shorter than |dz| from giving the square root a
    // negative number.
    const double flat = std::sqrt(std::max(0.0, shot.length * shot.length - dz * dz));
    const double angle = static_cast<double>(shot.headingOut) / 10.0 * std::numbers::pi / 180.0;
    reached = {a.east + flat * std::sin(angle), a.north + flat * std::cos(angle), shot.depthOut};
    return shot;
}

// Zero-pads to three digits: i = 0 gives "S001", i = 41 gives "S042".
std::string surveyName(int i) {
    std::string digits = std::to_string(i + 1);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return "S" + digits;
}

}  // namespace

cave::Cave syntheticCave(const SyntheticCaveSize& size) {
    std::mt19937 random(size.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // With the defaults, 10000 shots over 500 sections give 20 shots each; any remainder of the
    // division is dropped.
    const int sections = std::max(1, size.sections);
    const int loops = std::clamp(size.loops, 0, sections - 1);
    const int perSection = std::max(2, size.shots / sections);

    cave::Cave cave;
    cave.id = 1;
    cave.name = "Synthetic";
    cave::Trip trip;
    trip.id = 1;
    trip.date = LocalDateTime::fromCalendar(2025, 3, 3, 9, 0, 0);
    trip.instrument = "QV-SYNTH";
    cave.trips.push_back(trip);

    // Loop sections are spread over the cave: every (sections / loops)-th one.
    const int loopEvery = loops > 0 ? std::max(1, (sections - 1) / loops) : 0;
    std::vector<std::vector<Point>> stations;  // true positions, as surveyed
    for (int i = 0; i < sections; ++i) {
        cave::CaveSection cs;
        cs.sectionId = i + 1;
        cs.surveyName = surveyName(i);
        cs.tripId = trip.id;
        // Only the first three characters are kept, so "S012" and "S019" are both named "S01".
        cs.section.name = cs.surveyName.substr(0, 3);
        // A minute apart: a library tells sections apart by name, date and direction.
        cs.section.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 8, i, 0);

        Point at{0.0, 0.0, 2.0};
        if (i > 0) {
            // The parent is any earlier section and the station may be any of its own, including
            // its last.
            const int parent = static_cast<int>(unit(random) * i);
            const int station = static_cast<int>(unit(random) * stations[parent].size());
            at = stations[parent][static_cast<std::size_t>(station)];
            cave.joins.push_back({i, {parent + 1, station}, {i + 1, 0}});
        }
        // With 500 sections and 50 loops, loopEvery is 499 / 50 = 9, so sections 9, 18, ..., 450
        // close loops.
        const bool closes = loopEvery > 0 && i > 0 && i % loopEvery == 0 && i / loopEvery <= loops;
        std::optional<std::pair<int, int>> target;
        if (closes) {
            const int other = static_cast<int>(unit(random) * i);
            const int station = static_cast<int>(unit(random) * stations[other].size());
            target = {other, station};
        }
        std::vector<Point> line{at};
        double heading = unit(random) * 2.0 * std::numbers::pi;
        for (int k = 0; k < perSection; ++k) {
            Point next;
            if (target) {
                // Walk towards the target, arriving with the last shot.
                const Point& goal =
                    stations[target->first][static_cast<std::size_t>(target->second)];
                // Each step covers 1/left of the remaining gap, so the last step, which has no
                // wobble, lands on the goal, give or take rounding.
                const double left = perSection - k;
                const double wobble = k + 1 < perSection ? (unit(random) - 0.5) * 2.0 : 0.0;
                next = {line.back().east + (goal.east - line.back().east) / left + wobble,
                        line.back().north + (goal.north - line.back().north) / left - wobble,
                        line.back().depth + (goal.depth - line.back().depth) / left};
            } else {
                heading += (unit(random) - 0.5) * 0.8;
                const double length = 2.0 + unit(random) * 8.0;
                next = {line.back().east + length * std::sin(heading),
                        line.back().north + length * std::cos(heading),
                        std::max(0.0, line.back().depth + (unit(random) - 0.45) * 1.5)};
            }
            Point reached;
            Shot shot = shotBetween(line.back(), next, reached);
            // The shot time is a minute per leg from 09:00: k = 75 gives 10:15.
            shot.hour = 9 + k / 60;
            shot.minute = k % 60;
            // A few centimetres of error per leg: the loops do not close exactly.
            shot.length = centimetres(shot.length + (unit(random) - 0.5) * 0.06);
            cs.section.shots.push_back(shot);
            line.push_back(reached);
        }
        if (target)
            cave.joins.push_back(
                {sections + i, {i + 1, perSection}, {target->first + 1, target->second}});
        stations.push_back(std::move(line));
        cave.sections.push_back(std::move(cs));
    }
    cave::FixedPoint entrance;
    entrance.id = 1;
    entrance.station = {1, 0};
    entrance.kind = cave::FixedPoint::Kind::LocalOrigin;
    // The first section starts at 2 m depth, so its fixed point sits 2 m below the surface.
    entrance.z = -2.0;
    cave.fixedPoints.push_back(entrance);
    return cave;
}

}  // namespace quavin::test
