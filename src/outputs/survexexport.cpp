#include "survexexport.h"

#include "surveyexport.h"

namespace quavin {
namespace {

// Temperature, time and marker do not fit a diving leg; they ride along as a comment.
std::string legComment(const Section& section, const Shot& shot) {
    std::string comment = " ; " + std::string(name(shot.typeShot));
    if (hasTemperatureOrTime(shot)) {
        comment += ", " + fixedDecimal(static_cast<double>(shot.temperature) / 10.0, 1) + " degC, " +
                   timeOfDayText(shotTime(section, shot));
    }
    if (shot.marker != 0) comment += ", marker " + std::to_string(shot.marker);
    return comment;
}

void appendLegs(const Section& section, std::string& out) {
    out += "*data diving from to tape compass fromdepth todepth\n";
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        out += std::to_string(k) + " " + std::to_string(k + 1) + " " + fixedDecimal(shot.length, 2) +
               " " + fixedDecimal(compassDegrees(shot), 1) + " " + fixedDecimal(shot.depthIn, 2) +
               " " + fixedDecimal(shot.depthOut, 2) + legComment(section, shot) + "\n";
    }
}

// Survex refuses LRUD on a diving leg line, so the dimensions go in their own
// block, each shot's at its from-station; unmeasured stations are omitted ("-").
void appendPassage(const Section& section, std::string& out) {
    bool any = false;
    for (const Shot& shot : section.shots) any = any || (isLeg(shot) && hasPassage(shot));
    if (!any) return;
    out += "*data passage station left right up down\n";
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        out += std::to_string(k);
        if (hasPassage(shot)) {
            for (const double d : {shot.left, shot.right, shot.up, shot.down}) {
                out += " " + fixedDecimal(d, 2);
            }
        } else {
            out += " - - - -";
        }
        out += "\n";
    }
}

}  // namespace

std::string survexText(const SectionList& list) {
    const std::vector<std::string> names = surveyNames(list);
    std::string out = "; Quavin Link download: one survey per section\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        out += "\n*begin " + names[i] + "\n";
        out += "; direction " + std::string(name(section.direction)) + "\n";
        out += "*date " + dateText(section.dateSurvey, '.') + "\n";
        out += "*units tape depth left right up down metres\n";
        out += "*units compass degrees\n";
        out += "*calibrate depth 0 -1\n";
        out += "*fix 0 reference 0 0 " + fixedDecimal(-firstStationDepth(section), 2) + "\n";
        appendLegs(section, out);
        appendPassage(section, out);
        out += "*end " + names[i] + "\n";
    }
    return out;
}

}  // namespace quavin
