// A cave and its processing result made by hand, deterministic from a seed,
// for the window's tests, benchmarks and screenshots: section 0 starts at the
// entrance (fixed), every later one starts at a station of an earlier one
// (a join), the last `loops` sections end back on an earlier station, which
// closes a loop with a known misclosure. Positions follow the shots as
// measured (heading, tape, depth), as the program's own projection does.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "cave.h"
#include "caveresult.h"

namespace quavin::test {

// The result's legs and loops refer to stations by their index in result.stations.
struct SampleCave {
    cave::Cave cave;
    cave::CaveResult result;
};

// The defaults give six joined sections of eight shots, the last two closing loops.
struct SampleCaveShape {
    int sections = 6;
    int shotsPerSection = 8;
    int loops = 2;
    // Sections left without a join at the end of the list (drawn on their own).
    int unconnected = 0;
    bool closedBySurvex = true;
    bool declinationSet = true;
    unsigned seed = 7;
};

// One-based and zero-padded to two digits: index 0 gives "P01", 11 gives "P12" and 99 gives
// "P100".
inline std::string sampleSectionName(int index) {
    std::string digits = std::to_string(index + 1);
    while (digits.size() < 2) digits.insert(digits.begin(), '0');
    return "P" + digits;
}

// Builds the cave and its result together, section by section, so each result station is pushed
// right after the shot that reaches it. Every draw comes in a fixed order from one mt19937 seeded
// with shape.seed.
inline SampleCave makeSampleCave(const SampleCaveShape& shape) {
    SampleCave out;
    cave::Cave& c = out.cave;
    cave::CaveResult& r = out.result;
    c.id = 1;
    c.name = "Sample cave";
    cave::Trip trip;
    trip.id = 1;
    trip.date = LocalDateTime{2024, 5, 12, 10, 0, 0};
    if (shape.declinationSet) {
        trip.calibration.declination = cave::Calibration::Declination::Degrees;
        trip.calibration.declinationDegrees = 3.5;
    }
    c.trips.push_back(trip);
    r.closedBySurvex = shape.closedBySurvex;
    r.declinationNotSet = !shape.declinationSet;

    std::mt19937 random(shape.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int connected = shape.sections - shape.unconnected;
    // With 6 sections, 2 loops and 0 unconnected, connected is 6 and loopFrom 4, so sections 4 and
    // 5 close loops. The max keeps section 0 from ever closing one.
    const int loopFrom = std::max(1, connected - shape.loops);
    // Sections that close loops head back towards where they started.
    for (int s = 0; s < shape.sections; ++s) {
        cave::CaveSection section;
        section.sectionId = 100 + s;
        section.surveyName = sampleSectionName(s);
        section.tripId = trip.id;
        section.section.name = section.surveyName.substr(0, 3);
        section.section.dateSurvey = trip.date;

        std::size_t start = 0;
        // Section 0 and each unconnected section start at a new station of their own; every other
        // section starts at a station already made.
        if (s == 0 || s >= connected) {
            start = r.stations.size();
            cave::ResultStation first;
            first.name = section.surveyName + ".0";
            first.refs.push_back({section.sectionId, 0});
            if (s == 0) {
                first.fixed = true;
                first.entrance = true;
                c.fixedPoints.push_back(
                    {1, {section.sectionId, 0}, cave::FixedPoint::Kind::LocalOrigin});
            } else {
                // Unconnected sections sit 40 m apart eastward, 30 m south and 5 m down; the first
                // is at east 40.
                first.position = {40.0 * (s - connected + 1), -30.0, -5.0};
                r.unconnectedSections.push_back(section.sectionId);
            }
            r.stations.push_back(first);
        } else {
            // A station is picked at random from all made so far; the min keeps the index in
            // range.
            start = static_cast<std::size_t>(unit(random) * static_cast<double>(r.stations.size()));
            start = std::min(start, r.stations.size() - 1);
            r.stations[start].refs.push_back({section.sectionId, 0});
            // The join points to the station's first ref, the section that made it.
            const cave::StationRef parent = r.stations[start].refs.front();
            // Join ids run from 1 in the order joins are made.
            c.joins.push_back(
                {static_cast<int64_t>(c.joins.size() + 1), {section.sectionId, 0}, parent});
        }
        const bool closesLoop = s >= loopFrom && s < connected;
        double heading = unit(random) * 360.0;
        std::size_t at = start;
        std::vector<std::size_t> path{start};
        double length = 0.0;
        for (int k = 0; k < shape.shotsPerSection; ++k) {
            Shot shot;
            shot.length = 2.0 + unit(random) * 6.0;
            heading += (unit(random) - 0.5) * 70.0;
            // In a loop-closing section the second half of the shots (from shot 4 of 8) head
            // straight at the start station, on a bearing east of north.
            if (closesLoop && k >= shape.shotsPerSection / 2) {
                // Turn back towards the start.
                const cave::Position& from = r.stations[at].position;
                const cave::Position& home = r.stations[start].position;
                heading = std::atan2(home.east - from.east, home.north - from.north) * 180.0 / M_PI;
            }
            // Brings the heading into [0, 360) even after a negative turn.
            heading = std::fmod(heading + 720.0, 360.0);
            // Each depth change is drawn in [-1.1, 0.9) m, so shots lean downward.
            const double dz = (unit(random) - 0.55) * 2.0;
            // The horizontal run comes from the tape and the depth change; the max keeps sqrt off
            // negatives.
            const double run = std::sqrt(std::max(0.0, shot.length * shot.length - dz * dz));
            const cave::Position& from = r.stations[at].position;
            // Heading is stored in tenths of a degree, and depths as the negative of up.
            shot.headingOut = static_cast<int64_t>(std::lround(heading * 10.0));
            shot.depthIn = -from.up;
            shot.depthOut = -(from.up + dz);
            section.section.shots.push_back(shot);
            cave::ResultStation next;
            next.name = section.surveyName + "." + std::to_string(k + 1);
            next.refs.push_back({section.sectionId, k + 1});
            next.position = {from.east + run * std::sin(heading * M_PI / 180.0),
                             from.north + run * std::cos(heading * M_PI / 180.0), from.up + dz};
            // profileX adds each shot's run to that of the station it starts from.
            next.profileX = r.stations[at].profileX + run;
            r.stations.push_back(next);
            const std::size_t to = r.stations.size() - 1;
            r.legs.push_back({at, to, section.sectionId, k});
            r.summary.totalLength += shot.length;
            r.summary.horizontalLength += run;
            length += shot.length;
            at = to;
            path.push_back(at);
        }
        if (closesLoop) {
            cave::Loop loop;
            loop.stations = path;
            loop.length = length;
            // The misclosure is drawn, not measured: 0.05 to 2.05 m, with its percent of the
            // section's length and fixed horizontal and vertical shares.
            loop.error = 0.05 + unit(random) * 2.0;
            loop.percent = loop.error / length * 100.0;
            loop.horizontalError = loop.error * 0.8;
            loop.verticalError = loop.error * 0.6;
            r.loops.push_back(loop);
        }
        c.sections.push_back(section);
    }
    // Worst percent first, so worstMisclosure reads the front.
    std::sort(r.loops.begin(), r.loops.end(),
              [](const cave::Loop& a, const cave::Loop& b) { return a.percent > b.percent; });
    // The bounds start at 0, so the vertical range always includes height 0.
    double low = 0.0, high = 0.0;
    for (const cave::ResultStation& s : r.stations) {
        low = std::min(low, s.position.up);
        high = std::max(high, s.position.up);
    }
    r.summary.verticalRange = high - low;
    r.summary.loops = r.loops.size();
    r.summary.worstMisclosure = r.loops.empty() ? 0.0 : r.loops.front().percent;
    // One warning, naming station 2 of P02 (section id 101), whenever there is a second section.
    if (shape.sections > 1) {
        r.messages.push_back({cave::CaveMessage::Severity::Warning,
                              "Station already fixed or equated to itself", 101,
                              sampleSectionName(1) + ".2"});
    }
    return out;
}

}  // namespace quavin::test
