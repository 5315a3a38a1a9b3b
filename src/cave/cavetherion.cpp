#include "cavetherion.h"

#include "cavegeoreference.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "asciitext.h"
#include "survexproject.h"
#include "surveyexport.h"
#include "textcheck.h"

namespace quavin::cave {
namespace {

// The roles Therion knows (the quantities a member measured, and the rest of
// Survex's list); Therion refuses any other word.
bool therionRole(const std::string& role) {
    static const std::set<std::string> kRoles = {
        "tape",      "length",  "compass",    "bearing",  "clino",       "gradient",
        "depth",     "counter", "notes",      "pictures", "instruments", "insts",
        "assistant", "station", "dimensions", "position", "backcompass", "backclino"};
    return kRoles.contains(role);
}

// Where the surname of a name of several words starts: at the first particle
// after the given name ("José van der Berg": "van der Berg"; "Maria de la
// Cruz": "de la Cruz"), else at the last word ("Ann Mary Smith": "Smith").
std::size_t surnameStart(const std::vector<std::string>& words) {
    static const std::set<std::string, std::less<>> kParticles = {
        "van", "von", "der", "den", "de",  "del", "della", "di", "da", "das",
        "dos", "du",  "la",  "le",  "ten", "ter", "zu",    "af", "av"};
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        if (kParticles.contains(asciiLower(words[i]))) return i;
    }
    return words.empty() ? 0 : words.size() - 1;
}

// A person as Therion reads one: "Given Surname", or with more words
// "Given Names/Surname"; Therion refuses three words without the slash, and a
// name that starts with '#'.
std::string therionPerson(const std::string& name) {
    std::vector<std::string> words;
    std::string text = quotable(name);
    text.erase(0, text.find_first_not_of("# \t"));
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    const std::size_t surname = surnameStart(words);
    std::string person;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) person += (words.size() > 2 && i == surname) ? '/' : ' ';
        person += words[i];
    }
    return person;
}

void appendTeam(std::string& out, const Trip& trip) {
    for (const TeamMember& member : trip.team) {
        const std::string person = therionPerson(member.name);
        if (person.empty()) continue;
        std::string known;
        std::string other;
        for (const std::string& role : member.roles) {
            const std::string word = asciiLower(role);
            (therionRole(word) ? known : other) +=
                ' ' + (therionRole(word) ? word : quotable(role));
        }
        out += "      team \"" + person + '"' + known + '\n';
        if (!other.empty()) {
            out += "      # " + person + " also:" + other;
            endTherionLine(out);
        }
    }
}

// Therion computes a declination itself whenever the cave has a coordinate
// system and none is given: "not set" must say 0 outright.
void appendDeclination(std::string& out, const Calibration& calibration, int epsg) {
    using D = Calibration::Declination;
    if (calibration.declination != D::Auto && epsg != 0) {
        // A typed declination is magnetic to true north and "not set" takes
        // the bearings as true; the Survex and Compass projects subtract the
        // same convergence from their declinations.
        out += "      # Therion turns these bearings to grid north by the meridian convergence\n";
    }
    if (calibration.declination == D::Degrees) {
        out += "      declination ";
        appendFixed(out, calibration.declinationDegrees, 2);
        out += " deg\n";
    } else if (calibration.declination == D::Auto && epsg != 0) {
        out += "      # declination automatic: Therion computes it from the date and location\n";
    } else if (calibration.declination == D::Auto) {
        out +=
            "      # declination automatic, but the cave has no coordinate system: not applied\n";
        out += "      declination 0 deg\n";
    } else {
        out += "      # declination not set: bearings are magnetic, uncorrected\n";
        out += "      declination 0 deg\n";
    }
}

// Offsets are added to readings; Therion (like Survex) takes the zero error,
// which is subtracted.
void appendCalibration(std::string& out, const Calibration& calibration) {
    if (calibration.tapeOffset != 0.0) {
        out += "      calibrate length " + fixedDecimal(-calibration.tapeOffset, 3) + '\n';
    }
    if (calibration.compassOffset != 0.0) {
        out += "      calibrate compass " + fixedDecimal(-calibration.compassOffset, 2) + '\n';
    }
    // The gauge reads positive downwards; scale -1 makes deeper lower.
    out += "      calibrate depth " + fixedDecimal(-calibration.depthOffset, 3) + " -1\n";
    // Loops are closed as in the Survex project, weighed by the instrument's accuracy.
    out += "      sd length " + fixedDecimal(kTapeSd, 2) + " metres\n";
    out += "      sd compass " + fixedDecimal(kCompassSd, 1) + " degrees\n";
    out += "      sd depth " + fixedDecimal(kDepthSd, 2) + " metres\n";
}

// The caver's notes as comments: a station's on a line of its own before the
// leg that starts there, a shot's at the end of its leg.
void appendLegs(std::string& out, const Section& section, const SectionNotes& notes) {
    out += "      data diving from to length compass fromdepth todepth left right up down\n";
    const auto stationNotes = [&](std::size_t k) {
        for (const std::string& line : stationNoteLines(notes, k)) {
            out += "      # " + line;
            endTherionLine(out);
        }
    };
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        stationNotes(k);
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) {
            const std::string line = shotNoteLine(notes, k);
            if (!line.empty()) {
                out += "      # " + line;
                endTherionLine(out);
            }
            continue;
        }
        out += "      ";
        appendDivingLeg(out, k, shot);
        appendPassageFields(out, shot);
        out += " # ";
        appendShotNote(out, section, shot, ", ");
        appendCaverNote(out, notes, k, ", ");
        endTherionLine(out);
    }
    stationNotes(section.shots.size());
}

void appendGivenNames(std::string& out, const Cave& cave, const CaveSection& section) {
    for (const StationName& named : cave.stationNames) {
        if (named.station.sectionId != section.sectionId) continue;
        out += "      station ";
        appendInteger(out, named.station.station);
        out += " \"" + quotable(named.name) + "\"\n";
    }
}

void appendSection(std::string& out, const Cave& cave, const CaveSection& section, int epsg) {
    const Trip& trip = tripOf(cave, section);
    out +=
        "\n  survey " + section.surveyName + " -title \"" + quotable(section.section.name) + "\"\n";
    out += "    centreline\n";
    for (const std::string& line : section.corrections) {
        out += "      # corrected: " + commentLine(line);
        endTherionLine(out);
    }
    out += "      date ";
    appendDate(out, section.section.dateSurvey, '.');
    out += '\n';
    appendTeam(out, trip);
    for (const std::string& line : tripNoteLines(cave, section)) {
        out += "      # " + line;
        endTherionLine(out);
    }
    if (trip.instrument) {
        out += "      instrument length compass depth \"" + quotable(*trip.instrument) + "\"\n";
    }
    appendDeclination(out, trip.calibration, epsg);
    appendCalibration(out, trip.calibration);
    out += "      units length depth left right up down meters\n";
    out += "      units compass degrees\n";
    appendLegs(out, section.section, section.notes);
    appendGivenNames(out, cave, section);
    out += "    endcentreline\n";
    out += "  endsurvey\n";
}

std::string csName(int epsg) {
    return epsg == 0 ? "local" : "EPSG:" + std::to_string(epsg);
}

void appendJoinsAndFixes(std::string& out, const Cave& cave) {
    out += "\n  centreline\n";
    for (const Join& join : cave.joins) {
        const CaveSection* a = findSection(cave, join.a.sectionId);
        const CaveSection* b = findSection(cave, join.b.sectionId);
        if (a == nullptr || b == nullptr) continue;
        out += "    equate " + therionStation(*a, join.a.station) + ' ' +
               therionStation(*b, join.b.station) + '\n';
    }
    int current = -1;
    for (const ExportFix& fix : exportFixes(cave)) {
        const CaveSection* section = findSection(cave, fix.station.sectionId);
        if (section == nullptr) continue;
        if (fix.ownOrigin) out += "    # joined to no fixed point: placed on its own\n";
        if (fix.epsg != current) out += "    cs " + csName(fix.epsg) + '\n';
        current = fix.epsg;
        out += "    fix " + therionStation(*section, fix.station.station) + ' ';
        appendFixed(out, fix.east, 3);
        out += ' ';
        appendFixed(out, fix.north, 3);
        out += ' ';
        appendFixed(out, fix.up, 3);
        out += '\n';
    }
    out += "  endcentreline\n";
}

std::string thText(const Cave& cave) {
    const int epsg = caveEpsg(cave);
    std::string out = "encoding utf-8\n# Quavin Link cave \"" + quotable(cave.name) +
                      "\": one survey per section, joined by equates\n";
    if (declinationNotSet(cave)) out += "# declination not set for some trips\n";
    out += "survey " + caveFileStem(cave) + " -title \"" + quotable(cave.name) + "\"\n";
    for (const CaveSection& section : cave.sections) appendSection(out, cave, section, epsg);
    appendJoinsAndFixes(out, cave);
    out += "endsurvey\n";
    return out;
}

// pdfTeX runs out of memory when therion marks some 10,000 stations on one
// sheet; past this many legs the map shows the centreline without the marks.
constexpr std::size_t kMarkedStationsAtMost = 4000;

std::size_t legCount(const Cave& cave) {
    std::size_t legs = 0;
    for (const CaveSection& section : cave.sections) {
        legs += static_cast<std::size_t>(
            std::count_if(section.section.shots.begin(), section.section.shots.end(), isLeg));
    }
    return legs;
}

std::string thconfigText(const Cave& cave, int mapScale) {
    const std::string stem = caveFileName(cave);  // quoted: it may hold blanks
    std::string out = "# Quavin Link: \"therion thconfig\" makes " + stem + "-plan.pdf\n";
    out += "source \"" + stem + ".th\"\n";
    out += "layout plan\n";
    out += "  scale 1 " + std::to_string(mapScale) + '\n';
    out += "  grid bottom\n";
    out += "  north grid\n";
    out += "  map-header 0 100 nw\n";
    out += "  map-header-bg on\n";
    if (legCount(cave) > kMarkedStationsAtMost) {
        out += "  # too many stations for TeX to mark them all on one sheet\n";
        out += "  symbol-hide point station\n";
    }
    out += "endlayout\n";
    out += "export map -projection plan -layout plan -o \"" + stem + "-plan.pdf\"\n";
    return out;
}

}  // namespace

std::string therionStation(const CaveSection& section, int station) {
    return std::to_string(station) + '@' + section.surveyName;
}

std::vector<ExportFile> caveTherionFiles(const Cave& givenCave, int mapScale) {
    const CaveInItsSystem inSystem(givenCave);
    const Cave& cave = inSystem.cave();
    return {{caveFileName(cave) + ".th", thText(cave)}, {"thconfig", thconfigText(cave, mapScale)}};
}

}  // namespace quavin::cave
