#include "therionexport.h"

#include "surveyexport.h"

namespace quavin {
namespace {

void appendLeg(const Section& section, std::size_t k, std::string& out) {
    const Shot& shot = section.shots[k];
    out += "    ";
    appendDivingLeg(out, k, shot);
    appendPassageFields(out, shot);
    out += " # ";
    appendShotNote(out, section, shot, ", ");
    out += '\n';
}

}  // namespace

std::string therionText(const SectionList& list) {
    const std::vector<std::string> names = surveyNames(list);
    std::string out = "encoding utf-8\n# Quavin Link download: one survey per section\n";
    reserveForShots(out, list, 110, 400);
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        out += "\nsurvey ";
        out += names[i];
        out += " -declination [0 deg]\n";
        out += "  # direction ";
        out += name(section.direction);
        out += "\n  centreline\n";
        out += "    date ";
        appendDate(out, section.dateSurvey, '.');
        out += "\n    units length depth left right up down meters\n";
        out += "    units compass degrees\n";
        out += "    calibrate depth 0 -1\n";
        out += "    fix 0 0 0 ";
        appendFixed(out, -firstStationDepth(section), 2);
        out += "\n    data diving from to length compass fromdepth todepth left right up down\n";
        for (std::size_t k = 0; k < section.shots.size(); ++k) {
            if (isLeg(section.shots[k])) appendLeg(section, k, out);
        }
        out += "  endcentreline\n";
        out += "endsurvey\n";
    }
    return out;
}

}  // namespace quavin
