// A station's depth, one rule for the whole program (the cave page, the
// station panel, the pickers, the join question, the map, the profile's
// depth scale, `cave stations`, the 3-D view): a station the diver's gauge
// read is as deep as the gauge said, with its trip's depth offset, i.e. below
// the water surface, whatever the cave is fixed by; a dry station (the gauge
// with its offset above the water surface) is as deep as it lies below the
// entrance of its part of the cave or, with none, below the cave's highest
// fixed point. A fix never changes a diver's depths, and two parts of a cave
// that meet at a sump agree there. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

// The gauge reading at station n of a section (metres, positive downwards):
// the depth in of shot n, the depth out of the last shot for the end station;
// 0 for a section without shots or a negative n.
double gaugeReading(const Section& section, int station);

// The gauge reading with the depth offset of the section's trip: the
// station's depth below the water surface.
double gaugeDepth(const Cave& cave, const CaveSection& section, int station);

// The same for a station of the cave; nothing for one the cave does not have.
std::optional<double> gaugeDepth(const Cave& cave, const StationRef& station);

// What dry stations' depths are measured from.
enum class DryDepthZero { None, Entrance, HighestFixedPoint, Surface };

struct StationDepths {
    std::vector<double> depths;  // per result station, metres, positive down (0, never -0)
    std::vector<bool> dry;       // per result station: not read by the gauge under water
    DryDepthZero dryZero = DryDepthZero::None;  // None when no station is dry
};

// The depth of every station of a processed cave, by the rule above.
StationDepths stationDepthsOf(const Cave& cave, const CaveResult& result);
std::vector<double> stationDepths(const Cave& cave, const CaveResult& result);

// The legend's line for the depths: "depths below the water surface (the
// gauge's)" and, when some station is dry, what its depth is measured from.
std::string depthLegend(const StationDepths& depths);

}  // namespace quavin::cave
