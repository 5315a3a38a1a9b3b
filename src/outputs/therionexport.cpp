/*
 * Builds Therion text one section at a time: a header, then for each section a survey with its
 * name, direction, correction comments and a diving centreline whose rows come from the shared
 * survey-export helpers. Each section is closed with endSection and the text with finish, so
 * writeTherionText can stream into a sink while therionText collects the same text in one string.
 */
#include "therionexport.h"

#include "surveyexport.h"

namespace quavin {
namespace {

// Called with k from 0 up to shots.size(), one more than there are shots, so the notes after the
// last shot are written too.
void appendStationNotes(const SectionNotes& notes, std::size_t k, std::string& out) {
    for (const std::string& line : stationNoteLines(notes, k)) {
        out += "    # ";
        out += line;
        endTherionLine(out);
    }
}

// The leg's data fields, then one trailing # comment carrying the shot note and the caver note.
void appendLeg(const Section& section, const SectionNotes& notes, std::size_t k, std::string& out) {
    const Shot& shot = section.shots[k];
    out += "    ";
    appendDivingLeg(out, k, shot);
    appendPassageFields(out, shot);
    out += " # ";
    appendShotNote(out, section, shot, ", ");
    appendCaverNote(out, notes, k, ", ");
    endTherionLine(out);
}

}  // namespace

void writeTherionText(const SectionList& list, TextBlocks& blocks) {
    const std::vector<std::string> names = surveyNames(list);
    blocks.text() += "encoding utf-8\n# Quavin Link download: one survey per section\n";
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const Section& section = list.sections[i];
        std::string& out = blocks.text();
        out += "\nsurvey ";
        out += names[i];
        out += " -declination [0 deg]\n";
        out += "  # direction ";
        out += name(section.direction);
        for (const std::string& line : correctionComments(list, i)) {
            out += "\n  # corrected: ";
            out += line;
            // The line end is added and its last character dropped again, because each further
            // correction comment and the centreline line that follows begin with their own line
            // break.
            endTherionLine(out);
            out.pop_back();
        }
        out += "\n  centreline\n";
        out += "    date ";
        appendDate(out, section.dateSurvey, '.');
        out += "\n    units length depth left right up down meters\n";
        out += "    units compass degrees\n";
        out += "    calibrate depth 0 -1\n";
        out += "    fix 0 0 0 ";
        // Station 0 is fixed at the origin with a height of minus the first station's depth, to
        // two decimals.
        appendFixed(out, -firstStationDepth(section), 2);
        out += "\n    data diving from to length compass fromdepth todepth left right up down\n";
        const SectionNotes& notes = list.notesOf(i);
        for (std::size_t k = 0; k < section.shots.size(); ++k) {
            appendStationNotes(notes, k, out);
            // Shots that are not legs give no data line, only their note as a comment when there
            // is one.
            if (isLeg(section.shots[k])) {
                appendLeg(section, notes, k, out);
            } else if (const std::string line = shotNoteLine(notes, k); !line.empty()) {
                out += "    # " + line;
                endTherionLine(out);
            }
        }
        appendStationNotes(notes, section.shots.size(), out);
        out += "  endcentreline\n";
        out += "endsurvey\n";
        blocks.endSection();
    }
    blocks.finish();
}

// The blocks are given no sink here, so what they collect is the whole text, moved out at the end.
std::string therionText(const SectionList& list) {
    TextBlocks blocks;
    reserveForShots(blocks.text(), list, 110, 400);
    writeTherionText(list, blocks);
    return std::move(blocks.text());
}

}  // namespace quavin
