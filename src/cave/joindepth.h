// Whether two joined stations agree in depth: a diver joins two lines at a
// tie-off only when the gauge read the same depth at both. A station's depth
// is the one rule of stationdepth.h: the gauge's, with its trip's offset.
#pragma once

#include <optional>

#include "cave.h"

namespace quavin::cave {

// More than this apart and the join is asked for first (the window) or
// warned of (the tool): metres.
inline constexpr double kJoinDepthTolerance = 0.5;

struct JoinDepths {
    double a = 0.0;  // metres, of join.a
    double b = 0.0;  // metres, of join.b
    double difference() const { return a > b ? a - b : b - a; }
    bool disagree() const { return difference() > kJoinDepthTolerance; }
};

// Both stations' depths; nothing when either is not in the cave.
std::optional<JoinDepths> joinDepths(const Cave& cave, const Join& join);

}  // namespace quavin::cave
