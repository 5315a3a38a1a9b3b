// The sections as a Therion .th file: one survey per section, each with a
// centreline of diving data (length, compass, depth at both ends, passage
// dimensions on the leg line).
#pragma once

#include <string>

#include "sectionlist.h"
#include "surveyexport.h"

namespace quavin {

// The whole .th text, "\n" line ends. The declination is stated (0 degrees: the
// instrument's compass is magnetic and the offset is unknown here) so that
// Therion neither guesses nor warns; depth is calibrated by -1 as in Survex.
std::string therionText(const SectionList& list);
// The same text, handed to blocks as it is made.
void writeTherionText(const SectionList& list, TextBlocks& blocks);

}  // namespace quavin
