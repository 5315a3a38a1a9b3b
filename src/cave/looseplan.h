// Where the plan draws the sections tied to nothing: cavern (or our own
// projection) hangs each such group from its own origin, so drawn where it was
// placed it would lie over the cave as if it were a branch of it. The map and
// the window draw each loose group beside the tied cave instead, east of it,
// and mark it "not connected".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

struct LoosePlanGroup {
    std::vector<int64_t> sections;  // in cave order
    std::string label;              // "not connected: P05, P06"
    double labelEast = 0.0;         // the group's north-west corner, as drawn
    double labelNorth = 0.0;
};

struct LoosePlan {
    // Per station of the result: its plan position as drawn (loose groups
    // moved east of the tied cave; every other station where it was placed).
    std::vector<Position> positions;
    std::vector<bool> loose;  // per station: in a section tied to nothing
    std::vector<LoosePlanGroup> groups;
};

// Metres left between the tied cave and each loose group beside it.
constexpr double kLooseGap = 10.0;

LoosePlan loosePlan(const Cave& cave, const CaveResult& result);

}  // namespace quavin::cave
