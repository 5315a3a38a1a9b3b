// The names a cave gives its sections' stations: "SECTION.N" after the
// section's survey name in the cave, or the name the caver gave the station.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cave.h"

namespace quavin::cave {

// The name the cave shows for a station: the caver's, else "SECTION.N";
// nothing when the station's section is not in the cave.
std::optional<std::string> stationName(const Cave& cave, const StationRef& station);

// The station a typed name means: a name the caver gave, or "SECTION.N" of a
// station that exists (a section of n shots has stations 0 to n); letters
// compared ignoring case, as the names were made unique.
std::optional<StationRef> findStation(const Cave& cave, std::string_view name);

// The section of the cave with that library id, or null.
const CaveSection* findSection(const Cave& cave, int64_t sectionId);

// The stations a section's legs reach: 0 to n for n shots, one fewer when the
// section ends with an end mark of length 0 (it is no leg).
int surveyedStations(const Section& section);

// One survey name per cave section, in order: each section's own name made
// safe and unique ignoring case, as every export names its surveys.
std::vector<std::string> caveSurveyNames(const std::vector<CaveSection>& sections);

}  // namespace quavin::cave
