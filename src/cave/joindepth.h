// Whether two joined stations agree in depth: a diver joins two lines at a
// tie-off only when the gauge read the same depth at both. A station's depth
// as measured is its shot's gauge reading (the depth at its start, or at the
// end of the last shot for the last station) with its trip's depth offset.
#pragma once

#include <optional>

#include "cave.h"

namespace quavin::cave {

// More than this apart and the join is asked for first (the window) or
// warned of (the tool): metres.
inline constexpr double kJoinDepthTolerance = 0.5;

// The station's depth as measured, in metres below the water surface;
// nothing for a station the cave does not have.
std::optional<double> measuredDepth(const Cave& cave, const StationRef& station);

struct JoinDepths {
    double a = 0.0;  // metres, of join.a
    double b = 0.0;  // metres, of join.b
    double difference() const { return a > b ? a - b : b - a; }
    bool disagree() const { return difference() > kJoinDepthTolerance; }
};

// Both stations' depths; nothing when either is not in the cave.
std::optional<JoinDepths> joinDepths(const Cave& cave, const Join& join);

}  // namespace quavin::cave
