#include "csvexport.h"

#include "decimaltext.h"
#include "surveyexport.h"

namespace quavin {
namespace {

void appendTenths(std::string& out, int64_t value) {
    appendDecimal(out, static_cast<double>(value) / 10.0);
}

// Survey names are letters, digits, '_' and '-', so no field needs quoting.
void appendRow(const Section& section, const std::string& survey, std::size_t k, std::string& out) {
    const Shot& shot = section.shots[k];
    out += survey;
    out += ',';
    appendDate(out, section.dateSurvey, '-');
    out += ',';
    appendInteger(out, static_cast<int64_t>(k));
    out += ',';
    appendInteger(out, static_cast<int64_t>(k + 1));
    out += ',';
    out += name(shot.typeShot);
    for (const double value : {shot.length, compassDegrees(shot)}) {
        out += ',';
        appendDecimal(out, value);
    }
    for (const int64_t tenths : {shot.headingIn, shot.headingOut, shot.pitchIn, shot.pitchOut}) {
        out += ',';
        appendTenths(out, tenths);
    }
    for (const double metres : {shot.depthIn, shot.depthOut}) {
        out += ',';
        appendDecimal(out, metres);
    }
    // Walls that were not measured are empty cells, as the other exports
    // write "-": a 0 would read as a wall touching the station.
    const bool passage = hasPassage(shot);
    for (const double metres : {shot.left, shot.right, shot.up, shot.down}) {
        out += ',';
        if (passage) appendDecimal(out, metres);
    }
    out += ',';
    appendTenths(out, shot.temperature);
    out += ',';
    shotTime(section, shot).appendIsoMillis(out);
    out += ',';
    appendInteger(out, shot.marker);
    out += ',';
    out += name(section.direction);
    out += "\r\n";
}

}  // namespace

void writeCsvText(const SectionList& list, TextBlocks& blocks) {
    const std::vector<std::string> names = surveyNames(list);
    blocks.text() += kCsvHeader;
    blocks.text() += "\r\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        for (std::size_t k = 0; k < list.sections[i].shots.size(); ++k) {
            appendRow(list.sections[i], names[i], k, blocks.text());
        }
        blocks.endSection();
    }
    blocks.finish();
}

std::string csvText(const SectionList& list) {
    TextBlocks blocks;
    reserveForShots(blocks.text(), list, 170, 0);
    writeCsvText(list, blocks);
    return std::move(blocks.text());
}

}  // namespace quavin
