// The sections as a Compass .dat file: one survey per section, lengths and
// passage dimensions in decimal feet, CRLF line ends, a form feed after each survey.
#pragma once

#include <string>

#include "sectionlist.h"
#include "surveyexport.h"

namespace quavin {

// The FORMAT of every survey: bearing in degrees, lengths and passage in
// decimal feet, inclination in degrees, passage columns left-up-down-right,
// shot columns length-azimuth-inclination, no backsights, passage dimensions at
// the from-station: exactly the columns written.
inline constexpr const char* kCompassFormat = "DDDDLUDRLADNF";

// Compass names stations across a whole file, so each station is the survey
// name, '_' and its number ("P01_0").
std::string compassStationName(const std::string& survey, std::size_t station);

// The whole .dat text. The instrument records depths, not inclinations: each
// leg's inclination is derived from its depth change and length (deeper is a
// negative inclination), vertical when the depth change exceeds the length.
std::string compassText(const SectionList& list);
// The same text, handed to blocks as it is made.
void writeCompassText(const SectionList& list, TextBlocks& blocks);

}  // namespace quavin
