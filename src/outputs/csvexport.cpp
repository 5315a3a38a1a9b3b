#include "csvexport.h"

#include "decimaltext.h"
#include "surveyexport.h"

namespace quavin {
namespace {

void appendTenths(std::string& out, int64_t value) {
    appendDecimal(out, static_cast<double>(value) / 10.0);
}

// A notes field: quoted (quotes doubled) when it holds a comma, a semicolon
// (the separator of some spreadsheets) or a quote;
// one line already. A spreadsheet would run a field that starts like a
// formula: an apostrophe keeps it text.
void appendNotesField(std::string& out, std::string_view text) {
    if (text.empty()) return;
    const bool quoted = text.find_first_of(",;\"") != std::string_view::npos;
    if (quoted) out += '"';
    if (std::string_view("=+-@").find(text.front()) != std::string_view::npos) out += '\'';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quoted) out += '"';
}

// Survey names are letters, digits, '_' and '-', so no field but the notes needs quoting.
void appendRow(const Section& section, const SectionNotes& notes, const std::string& survey,
               std::size_t k, std::string& out) {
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
    out += ',';
    appendNotesField(out, rowNotes(notes, k, section.shots.size()));
    out += "\r\n";
}

}  // namespace

void writeCsvText(const SectionList& list, TextBlocks& blocks) {
    const std::vector<std::string> names = surveyNames(list);
    blocks.text() += kCsvHeader;
    blocks.text() += "\r\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        for (std::size_t k = 0; k < list.sections[i].shots.size(); ++k) {
            appendRow(list.sections[i], list.notesOf(i), names[i], k, blocks.text());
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
