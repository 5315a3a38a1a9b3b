// A section laid out for the section view: each station's east, north and depth
// in metres exactly as cavern computes them from the Survex export (station 0 at
// the origin and the first shot's depth in; compass headingOut / 10 degrees; run
// along the floor from the tape and the depth change, zero when the depth change
// exceeds the tape), its distance along the line for the extended elevation, the
// passage walls, the summary figures and the round lengths of scale bars and grids.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "section.h"

namespace quavin {

// A station of the section: station k is where shot k starts, k + 1 where it
// ends. Positions are metres: east and north from station 0, depth below the
// surface (positive downwards), along the distance from station 0 following
// the line's horizontal runs (the extended elevation's horizontal axis).
struct ProjectedStation {
    int number = 0;
    double east = 0.0;
    double north = 0.0;
    double depth = 0.0;
    double along = 0.0;
    // False for the end of a shot that is no leg (an EOC shot of length 0): the
    // Survex export writes no such station, so the view draws none.
    bool surveyed = true;
};

// A leg of the line, between two stations given by their index in `stations`.
struct ProjectedLeg {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The passage around one station, where its shot measured any of left, right,
// up or down: in plan the two wall points across the leg (left and right of
// the shot's heading), in profile the roof and floor depths.
struct ProjectedWall {
    std::size_t station = 0;
    double leftEast = 0.0, leftNorth = 0.0;
    double rightEast = 0.0, rightNorth = 0.0;
    double roofDepth = 0.0, floorDepth = 0.0;
};

// An axis-aligned box in metres; empty until something is added.
struct MetreBox {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool empty = true;

    void add(double x, double y);
    double width() const { return empty ? 0.0 : maxX - minX; }
    double height() const { return empty ? 0.0 : maxY - minY; }
};

struct SectionProjection {
    std::vector<ProjectedStation> stations;  // n + 1 for n shots, in order
    std::vector<ProjectedLeg> legs;          // one per leg shot
    std::vector<ProjectedWall> walls;        // stations with measured passage
    MetreBox planBox;                        // x east, y north: stations and walls
    MetreBox profileBox;                     // x along, y depth: stations and walls
    // Where the instrument marked the section's end with an EOC shot that is no
    // leg: the index of its from-station (the last station surveyed).
    std::optional<std::size_t> endStation;
};

// The layout of every shot of the section (none for a section without shots).
SectionProjection projectSection(const Section& section);

// The figures of the section's summary line. Lengths sum the leg shots.
struct SectionSummary {
    std::size_t shots = 0;          // leg shots: an end mark is no shot that was measured
    double totalLength = 0.0;       // tapes, metres
    double horizontalLength = 0.0;  // runs along the floor, metres
    double minDepth = 0.0;          // shallowest station, metres
    double maxDepth = 0.0;          // deepest station, metres
};

SectionSummary summarizeSection(const Section& section, const SectionProjection& projection);

// The largest 1, 2 or 5 times a power of ten that is at most `limit` metres
// (a scale bar or grid step that reads at a glance); 0 when limit is not a
// positive finite number.
double roundLength(double limit);

}  // namespace quavin
