// A cave as one Survex project: one *begin per section with its trip's date,
// team, instrument, declination and calibration, *equate for the joins, *fix
// (with *cs when a fixed point has an EPSG code) for the fixed points, and a
// fix at its own origin for every group of sections tied to no fixed point,
// so that cavern processes the whole cave. Stations keep their "SECTION.N"
// names in the file; the names the caver gave are listed in its head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "cavegeoreference.h"
#include "caveresult.h"
#include "instrumentaccuracy.h"

namespace quavin::cave {

// What line n (from 1) of the project concerns, so that cavern's messages
// about it name the section and station.
struct ProjectLine {
    std::optional<int64_t> sectionId;
    std::optional<int> station;
};

struct SurvexProject {
    std::string text;                   // "\n" line ends
    std::vector<ProjectLine> lines;     // lines[n - 1] is line n
    std::vector<int64_t> unconnected;   // sections tied to no fixed point
    std::vector<CaveMessage> messages;  // what the writer itself has to say
    bool declinationNotSet = false;     // a trip whose declination is not applied
    std::optional<int> outputEpsg;      // the coordinate system of the results
};

// Every fixed point in the cave's one coordinate system (cavegeoreference.h).
// A trip whose automatic declination is in `automatic` gets that number;
// one that is not is left to cavern (*declination auto at the first fix).
SurvexProject survexProject(const Cave& cave, const ResolvedDeclinations& automatic = {});

// The instrument's accuracy (instrumentaccuracy.h): every project that
// closes loops (Survex's, Therion's) weighs the legs by it, and the loop
// report judges misclosures by the same figures.
inline constexpr double kTapeSd = kInstrumentAccuracy.tape;               // metres
inline constexpr double kCompassSd = kInstrumentAccuracy.compassDegrees;  // degrees
inline constexpr double kDepthSd = kInstrumentAccuracy.depth;             // metres

// What a line of the project concerns; nothing for a line out of range.
ProjectLine projectLine(const SurvexProject& project, int line);

}  // namespace quavin::cave
