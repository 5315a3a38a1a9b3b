#include "csvexport.h"

#include "sectionsvg.h"
#include "surveyexport.h"

namespace quavin {
namespace {

std::string tenths(int64_t value) { return formatDecimal(static_cast<double>(value) / 10.0); }

void appendRow(const Section& section, const std::string& survey, std::size_t k, std::string& out) {
    const Shot& shot = section.shots[k];
    const std::string fields[] = {
        survey,
        dateText(section.dateSurvey, '-'),
        std::to_string(k),
        std::to_string(k + 1),
        std::string(name(shot.typeShot)),
        formatDecimal(shot.length),
        formatDecimal(compassDegrees(shot)),
        tenths(shot.headingIn),
        tenths(shot.headingOut),
        tenths(shot.pitchIn),
        tenths(shot.pitchOut),
        formatDecimal(shot.depthIn),
        formatDecimal(shot.depthOut),
        formatDecimal(shot.left),
        formatDecimal(shot.right),
        formatDecimal(shot.up),
        formatDecimal(shot.down),
        tenths(shot.temperature),
        shotTime(section, shot).formatIsoMillis(),
        std::to_string(shot.marker),
        std::string(name(section.direction)),
    };
    // Survey names are letters, digits, '_' and '-', so no field needs quoting.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) out += ',';
        out += fields[i];
    }
    out += "\r\n";
}

}  // namespace

std::string csvText(const SectionList& list) {
    const std::vector<std::string> names = surveyNames(list);
    std::string out = std::string(kCsvHeader) + "\r\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        for (std::size_t k = 0; k < list.sections[i].shots.size(); ++k) {
            appendRow(list.sections[i], names[i], k, out);
        }
    }
    return out;
}

}  // namespace quavin
