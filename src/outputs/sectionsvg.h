// The SVG sketch of a section: the display plan as a polyline with a circle at
// every station (the first one yellow), in a fixed three-line document.
#pragma once

#include <string>

#include "mapsurvey.h"

namespace quavin {

// The document for a display plan; it ends with "</svg>" and no line feed.
std::string buildSVG(const MapSurvey& displayPlan);

// The shortest text that reads back as the same double, always with a decimal
// point and a digit after it ("4.0", "182.2", "1.0e+22"). Not-a-number and the
// infinities come out as "nan", "inf" and "-inf".
std::string formatDecimal(double value);

}  // namespace quavin
