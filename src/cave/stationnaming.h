// The names a cave gives its sections' stations: "SECTION.N" after the
// section's survey name in the cave, or the name the caver gave the station.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cave.h"

namespace quavin::cave {

// The name the cave shows for a station: the caver's, else "SECTION.N";
// nothing when the station's section is not in the cave.
std::optional<std::string> stationName(const Cave& cave, const StationRef& station);

// One survey name per cave section, in order: each section's own name made
// safe and unique ignoring case, as every export names its surveys.
std::vector<std::string> caveSurveyNames(const std::vector<CaveSection>& sections);

}  // namespace quavin::cave
