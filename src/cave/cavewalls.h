// The passage around a cave's survey as measured at its stations: each
// shot's left, right, up and down belong to its from-station (as on the
// section page) and are set off from the station where processing put it
// (loops closed). In plan the two walls lie across the passage's direction
// there (the bisector of the legs in and out of the station, so that the
// walls join smoothly round a bend); in the extended profile the roof and
// floor lie above and below the station where its leg is drawn. A station
// whose shot measured no walls ends a run: the drawing leaves a gap there
// instead of a passage of no width. Pure: the window, the PDF and the SVG
// draw the same outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

struct WallPoint {
    double x = 0.0;  // plan: east; profile: along the profile (metres)
    double y = 0.0;  // plan: north; profile: altitude (metres)

    bool operator==(const WallPoint&) const = default;
};

// The walls of consecutive stations of one section that all measured some
// passage: side A is the left wall (plan) or the roof (profile), side B the
// right wall or the floor; one point of each per station, in survey order.
struct WallRun {
    int64_t sectionId = 0;
    std::vector<std::size_t> stations;  // indices into the result's stations
    std::vector<WallPoint> sideA;
    std::vector<WallPoint> sideB;
};

enum class WallView { Plan, Profile };

// Every run of walls of the cave, section by section in cave order. A run
// of one station is its cross line alone. Plan positions are the result's;
// `planPositions` (one per result station, e.g. a loose plan's) replaces them.
std::vector<WallRun> passageWalls(const Cave& cave, const CaveResult& result, WallView view,
                                  const std::vector<Position>* planPositions = nullptr);

}  // namespace quavin::cave
