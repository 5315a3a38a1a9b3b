#include "survexexport.h"

#include "surveyexport.h"

namespace quavin {
namespace {

void appendStationNotes(const SectionNotes& notes, std::size_t k, std::string& out) {
    for (const std::string& line : stationNoteLines(notes, k)) {
        out += "; ";
        out += line;
        out += '\n';
    }
}

// Temperature, time, marker and the caver's note do not fit a diving leg; they
// ride along as a comment. A station's note is a comment line of its own
// before the leg that starts there.
void appendLegs(const Section& section, const SectionNotes& notes, std::string& out) {
    out += "*data diving from to tape compass fromdepth todepth\n";
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        appendStationNotes(notes, k, out);
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) {
            if (const std::string line = shotNoteLine(notes, k); !line.empty()) {
                out += "; " + line + '\n';
            }
            continue;
        }
        appendDivingLeg(out, k, shot);
        out += " ; ";
        appendShotNote(out, section, shot, ", ");
        appendCaverNote(out, notes, k, ", ");
        out += '\n';
    }
    appendStationNotes(notes, section.shots.size(), out);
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
        appendInteger(out, static_cast<int64_t>(k));
        appendPassageFields(out, shot);
        out += '\n';
    }
}

}  // namespace

void writeSurvexText(const SectionList& list, TextBlocks& blocks) {
    const std::vector<std::string> names = surveyNames(list);
    blocks.text() += "; Quavin Link download: one survey per section\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        std::string& out = blocks.text();
        out += "\n*begin ";
        out += names[i];
        out += "\n; direction ";
        out += name(section.direction);
        for (const std::string& line : correctionComments(list, i)) {
            out += "\n; corrected: ";
            out += line;
        }
        out += "\n*date ";
        appendDate(out, section.dateSurvey, '.');
        out += "\n*units tape depth left right up down metres\n";
        out += "*units compass degrees\n";
        out += "*calibrate depth 0 -1\n";
        out += "*fix 0 reference 0 0 ";
        appendFixed(out, -firstStationDepth(section), 2);
        out += '\n';
        appendLegs(section, list.notesOf(i), out);
        appendPassage(section, out);
        out += "*end ";
        out += names[i];
        out += '\n';
        blocks.endSection();
    }
    blocks.finish();
}

std::string survexText(const SectionList& list) {
    TextBlocks blocks;
    reserveForShots(blocks.text(), list, 110, 300);
    writeSurvexText(list, blocks);
    return std::move(blocks.text());
}

}  // namespace quavin
