// Decoded sections as one line of JSON, for scripts: fields in their declared
// order, metre values always with a decimal point, dates in local time.
#pragma once

#include <string>
#include <vector>

#include "section.h"

namespace quavin::cli {

// {"sections":[{"name":..,"direction":..,"date":"yyyy-MM-ddTHH:mm:ss","shots":[..]}]}
// without blanks and without a trailing line break.
std::string sectionsJson(const std::vector<Section>& sections);

// A metre value in its shortest round-trip form, with ".0" added when that
// form has neither a point nor an exponent (3.0, 0.01, -2.0).
std::string metresText(double value);

}  // namespace quavin::cli
