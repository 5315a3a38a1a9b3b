// The SVG sketch of a section: the display plan as a polyline with a circle at
// every station (the first one yellow), in a fixed three-line document.
#pragma once

#include <string>

#include "decimaltext.h"
#include "mapsurvey.h"

namespace quavin {

// The document for a display plan; it ends with "</svg>" and no line feed.
std::string buildSVG(const MapSurvey& displayPlan);

}  // namespace quavin
