#include "therionexport.h"

#include "surveyexport.h"

namespace quavin {
namespace {

std::string passageFields(const Shot& shot) {
    if (!hasPassage(shot)) return " - - - -";  // not measured
    std::string fields;
    for (const double d : {shot.left, shot.right, shot.up, shot.down}) {
        fields += " " + fixedDecimal(d, 2);
    }
    return fields;
}

std::string legComment(const Section& section, const Shot& shot) {
    std::string comment = " # " + std::string(name(shot.typeShot));
    if (hasTemperatureOrTime(shot)) {
        comment += ", " + fixedDecimal(static_cast<double>(shot.temperature) / 10.0, 1) + " degC, " +
                   timeOfDayText(shotTime(section, shot));
    }
    if (shot.marker != 0) comment += ", marker " + std::to_string(shot.marker);
    return comment;
}

}  // namespace

std::string therionText(const SectionList& list) {
    const std::vector<std::string> names = surveyNames(list);
    std::string out = "encoding utf-8\n# Quavin Link download: one survey per section\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        out += "\nsurvey " + names[i] + " -declination [0 deg]\n";
        out += "  # direction " + std::string(name(section.direction)) + "\n";
        out += "  centreline\n";
        out += "    date " + dateText(section.dateSurvey, '.') + "\n";
        out += "    units length depth left right up down meters\n";
        out += "    units compass degrees\n";
        out += "    calibrate depth 0 -1\n";
        out += "    fix 0 0 0 " + fixedDecimal(-firstStationDepth(section), 2) + "\n";
        out += "    data diving from to length compass fromdepth todepth left right up down\n";
        for (std::size_t k = 0; k < section.shots.size(); ++k) {
            const Shot& shot = section.shots[k];
            if (!isLeg(shot)) continue;
            out += "    " + std::to_string(k) + " " + std::to_string(k + 1) + " " +
                   fixedDecimal(shot.length, 2) + " " + fixedDecimal(compassDegrees(shot), 1) + " " +
                   fixedDecimal(shot.depthIn, 2) + " " + fixedDecimal(shot.depthOut, 2) +
                   passageFields(shot) + legComment(section, shot) + "\n";
        }
        out += "  endcentreline\n";
        out += "endsurvey\n";
    }
    return out;
}

}  // namespace quavin
