#include "compassexport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "surveyexport.h"

namespace quavin {
namespace {

constexpr const char* kCrlf = "\r\n";
constexpr double kMetresPerFoot = 0.3048;
// Compass reads a negative passage dimension as "not measured".
constexpr const char* kMissingDimension = "-9.90";

std::string feet(double metres) { return fixedDecimal(metres / kMetresPerFoot, 2); }

double inclinationDegrees(const Shot& shot) {
    const double slope = std::abs(shot.length);
    const double rise = shot.depthIn - shot.depthOut;  // depths grow downwards
    if (slope == 0.0) return rise == 0.0 ? 0.0 : std::copysign(90.0, rise);
    return std::asin(std::clamp(rise / slope, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

std::string passageColumns(const Shot& shot) {
    std::string columns;
    for (const double d : {shot.left, shot.up, shot.down, shot.right}) {  // LUDR, as the FORMAT says
        columns += " ";
        columns += hasPassage(shot) ? feet(d) : kMissingDimension;
    }
    return columns;
}

std::string shotComment(const Section& section, const Shot& shot) {
    std::string comment = " " + std::string(name(shot.typeShot));
    if (hasTemperatureOrTime(shot)) {
        comment += " " + fixedDecimal(static_cast<double>(shot.temperature) / 10.0, 1) + " degC " +
                   timeOfDayText(shotTime(section, shot));
    }
    if (shot.marker != 0) comment += " marker " + std::to_string(shot.marker);
    return comment;
}

void appendSurvey(const Section& section, const std::string& survey, std::string& out) {
    const LocalDateTime& date = section.dateSurvey;
    out += std::string("Quavin Link download") + kCrlf;
    out += "SURVEY NAME: " + survey + kCrlf;
    out += "SURVEY DATE: " + std::to_string(date.month) + " " + std::to_string(date.day) + " " +
           std::to_string(date.year) + "  COMMENT:direction " + std::string(name(section.direction)) +
           kCrlf;
    out += std::string("SURVEY TEAM:") + kCrlf + kCrlf;
    out += std::string("DECLINATION: 0.00  FORMAT: ") + kCompassFormat + kCrlf + kCrlf;
    out += std::string("FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT COMMENTS") + kCrlf + kCrlf;
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        out += compassStationName(survey, k) + " " + compassStationName(survey, k + 1) + " " +
               feet(shot.length) + " " + fixedDecimal(compassDegrees(shot), 2) + " " +
               fixedDecimal(inclinationDegrees(shot), 2) + passageColumns(shot) +
               shotComment(section, shot) + kCrlf;
    }
    out += std::string("\f") + kCrlf;
}

}  // namespace

std::string compassStationName(const std::string& survey, std::size_t station) {
    return survey + "_" + std::to_string(station);
}

std::string compassText(const SectionList& list) {
    const std::vector<std::string> names = surveyNames(list);
    std::string out;
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        appendSurvey(list.sections[i], names[i], out);
    }
    return out;
}

}  // namespace quavin
