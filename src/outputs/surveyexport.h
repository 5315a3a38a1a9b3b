// What the exports for cave-survey software (Survex, Therion, Compass, CSV)
// share: one survey per section with a safe, unique name, stations numbered
// from 0 in shot order (shot k runs from station k to station k + 1), and the
// shot values in the units those programs read (metres, degrees).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localdatetime.h"
#include "sectionlist.h"

namespace quavin {

// A section name as survey software accepts it: letters, digits, '_' and '-'
// kept, every other character '_', a leading '-' (read as an option or a minus
// sign) '_'; an empty name becomes "S".
std::string sanitizedSurveyName(std::string_view name);

// One survey name per section, in list order: sanitized, then made unique
// ignoring ASCII case (Survex folds names to lower case) by "-2", "-3" ...
// after the sanitized name.
std::vector<std::string> surveyNames(const SectionList& list);

// The shots that are legs. An EOC shot of length 0 only closes its section and
// carries no measurement; every other shot, zero-length ones included, is a leg.
bool isLeg(const Shot& shot);

// The depth of station 0 in metres (the first shot's depth in; 0.0 without shots).
// Each survey fixes its station 0 in plan at the origin and at this depth below
// the surface: the instrument cannot tell where sections lie relative to each
// other, and the survey processors refuse surveys not tied to a fixed point.
double firstStationDepth(const Section& section);

// The compass bearing of a leg in degrees, 0 (inclusive) to 360: headingOut / 10,
// the heading the sketch draws with, brought into one turn.
double compassDegrees(const Shot& shot);

// True when the shot carries passage dimensions. Shots of older record versions,
// and shots taken without them, hold four zeros, which means "not measured".
bool hasPassage(const Shot& shot);

// The local time of a shot: the section's date with the shot's hour, minute and
// second, out-of-range values carried over as the workbook does.
LocalDateTime shotTime(const Section& section, const Shot& shot);

// True when a shot carries a temperature or a time (older record versions send
// neither and leave zeros).
bool hasTemperatureOrTime(const Shot& shot);

// value with exactly `decimals` digits after the point, rounded to nearest;
// never "-0.00".
std::string fixedDecimal(double value, int decimals);

// "yyyy<sep>MM<sep>dd" of a date.
std::string dateText(const LocalDateTime& date, char separator);

// "HH:mm:ss" of a time.
std::string timeOfDayText(const LocalDateTime& time);

}  // namespace quavin
