/*
 * Renders a section list as Compass survey text. Each section becomes one survey block: a header,
 * a shot table holding legs only, and a closing form feed, with CRLF line ends throughout. Lengths
 * and passage dimensions are written in feet, and bearing and inclination in degrees, each to two
 * decimals. Corrections and caver notes go at the comment ends of lines.
 */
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

void appendFeet(std::string& out, double metres) {
    // Example: 3.048 m becomes 10.00.
    appendFixed(out, metres / kMetresPerFoot, 2);
}

double inclinationDegrees(const Shot& shot) {
    const double slope = std::abs(shot.length);
    const double rise = shot.depthIn - shot.depthOut;  // depths grow downwards
    // A zero-length shot is taken as vertical: 90 degrees with the sign of the depth change, or 0
    // when the depths match.
    if (slope == 0.0) return rise == 0.0 ? 0.0 : std::copysign(90.0, rise);
    // Example: length 10, depthIn 5 and depthOut 0 give a rise of 5 and asin(0.5), which is 30
    // degrees. The clamp keeps rounding from pushing the ratio past 1, outside asin's domain.
    return std::asin(std::clamp(rise / slope, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

void appendPassageColumns(std::string& out, const Shot& shot) {
    for (const double d :
         {shot.left, shot.up, shot.down, shot.right}) {  // LUDR, as the FORMAT says
        out += ' ';
        // The same test holds for all four columns, so a shot has either all four dimensions or
        // all four marked missing.
        if (hasPassage(shot)) {
            appendFeet(out, d);
        } else {
            out += kMissingDimension;
        }
    }
}

void appendStation(std::string& out, const std::string& survey, std::size_t station) {
    out += survey;
    out += '_';
    appendInteger(out, static_cast<int64_t>(station));
}

// Compass reads the survey's comment to the end of its line: the corrections
// join it there, one after the other. A shot's comment is the rest of its
// line: the caver's notes of the shot and of its stations join it there.
void appendSurvey(const Section& section, const std::string& survey,
                  const std::vector<std::string>& corrections, const SectionNotes& notes,
                  std::string& out) {
    const LocalDateTime& date = section.dateSurvey;
    out += "Quavin Link download";
    out += kCrlf;
    out += "SURVEY NAME: " + survey + kCrlf;
    out += "SURVEY DATE: " + std::to_string(date.month) + " " + std::to_string(date.day) + " " +
           std::to_string(date.year) + "  COMMENT:direction " +
           std::string(name(section.direction));
    for (const std::string& line : corrections) out += "; corrected: " + line;
    out += kCrlf;
    out += std::string("SURVEY TEAM:") + kCrlf + kCrlf;
    out += std::string("DECLINATION: 0.00  FORMAT: ") + kCompassFormat + kCrlf + kCrlf;
    out += std::string("FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT COMMENTS") + kCrlf + kCrlf;
    const std::vector<std::string> caverNotes = legNotes(section, notes);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        // Stations are numbered by shot position, so shot k runs from k to k+1 and skipped non-leg
        // shots leave gaps. For example, survey A's shot 3 runs from A_3 to A_4.
        appendStation(out, survey, k);
        out += ' ';
        appendStation(out, survey, k + 1);
        out += ' ';
        appendFeet(out, shot.length);
        out += ' ';
        appendFixed(out, compassDegrees(shot), 2);
        out += ' ';
        appendFixed(out, inclinationDegrees(shot), 2);
        appendPassageColumns(out, shot);
        out += ' ';
        appendShotNote(out, section, shot, " ");
        if (!caverNotes[k].empty()) out += " note: " + caverNotes[k];
        out += kCrlf;
    }
    // The form feed closes this survey block before the next section starts.
    out += "\f";
    out += kCrlf;
}

}  // namespace

std::string compassStationName(const std::string& survey, std::size_t station) {
    std::string text;
    appendStation(text, survey, station);
    return text;
}

void writeCompassText(const SectionList& list, TextBlocks& blocks) {
    const std::vector<std::string> names = surveyNames(list);
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        // Each section's name comes from surveyNames at the same index, and endSection marks the
        // section's end in the blocks before the next one is written.
        appendSurvey(list.sections[i], names[i], correctionComments(list, i), list.notesOf(i),
                     blocks.text());
        blocks.endSection();
    }
    blocks.finish();
}

std::string compassText(const SectionList& list) {
    TextBlocks blocks;
    reserveForShots(blocks.text(), list, 150, 300);
    writeCompassText(list, blocks);
    return std::move(blocks.text());
}

}  // namespace quavin
