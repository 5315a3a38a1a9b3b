// The sections as a Survex .svx file: one *begin/*end survey per section, diving
// style legs (tape, compass, depth at both ends) and passage dimensions.
#pragma once

#include <string>

#include "sectionlist.h"
#include "surveyexport.h"

namespace quavin {

// The whole .svx text, "\n" line ends. Depths are the instrument's (positive
// downwards), so each survey calibrates depth by -1: deeper stations come out lower,
// and fixes its station 0 (see firstStationDepth).
std::string survexText(const SectionList& list);
// The same text, handed to blocks as it is made.
void writeSurvexText(const SectionList& list, TextBlocks& blocks);

}  // namespace quavin
