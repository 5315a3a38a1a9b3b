// What the whole-cave exports (Therion, Compass, the printed map) share: the
// files they make, each section's trip, and where each part of the cave is
// fixed. Pure functions of a Cave.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "caveconnectivity.h"
#include "outputfile.h"
#include "stationnaming.h"  // findSection

namespace quavin::cave {

// One file of a multi-file export: a name inside the export's folder and its
// whole contents (writeOutputFolder writes them).
using ExportFile = OutputFile;

// The trip a section belongs to; a trip with nothing set when the cave has none
// of that id.
const Trip& tripOf(const Cave& cave, const CaveSection& section);

// The comment lines of the notes of a section's trip, in the export of the
// first section of that trip in the cave ("trip notes: " and the first line,
// then the other lines); none in the others, or when the trip has no notes.
std::vector<std::string> tripNoteLines(const Cave& cave, const CaveSection& section);

// The index in cave.trips of a section's trip; nothing when it has none there.
std::optional<std::size_t> tripIndex(const Cave& cave, const CaveSection& section);

// A station held at a position, as the exports write it.
struct ExportFix {
    StationRef station;
    int epsg = 0;  // 0: a local grid
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;
    bool ownOrigin = false;  // a part of the cave with no fixed point, placed on its own
};

// A group of joined sections tied to no fixed point, held by station 0 of its
// first section (cave.sections[section]) at the first fixed point's east and
// north (the origin when the cave has none), that station's depth below the
// surface (the fixed point's altitude when it has coordinates, else 0).
// hangsCave: the cave has no fixed point at all and this group is the cave.
struct LooseGroup {
    std::size_t section = 0;
    ExportFix fix;
    bool hangsCave = false;
};
std::vector<LooseGroup> looseGroups(const Cave& cave, const Connectivity& links);

// Where the cave is held, as its Survex project holds it: each fixed point (a
// water surface holds its station at the surface's altitude less the
// station's depth with its trip's depth offset), in the cave's one coordinate
// system (converted by PROJ where the caver typed another); then each group of joined sections tied
// to no fixed point, by station 0 of its first section at the first fixed point's east and north
// (the origin when the cave has none), that station's depth below the surface (the fixed point's
// altitude when it has coordinates, else 0).
std::vector<ExportFix> exportFixes(const Cave& cave);

// The cave's name as a file-name stem and survey name: letters, digits, '_'
// and '-' ("cave" when nothing is left).
std::string caveFileStem(const Cave& cave);
// The cave's name as the stem of the files written for it, its letters kept
// (see portableFileName; "cave" when nothing is left).
std::string caveFileName(const Cave& cave);

// Text that may stand between double quotes in a survey file: quotes become
// apostrophes, control characters blanks, bytes that are not UTF-8 U+FFFD.
std::string quotable(const std::string& text);

// The cave's one coordinate system (0: none): the system of the results, see
// caveGeoreference. Automatic declination needs it: without one, no
// declination is applied.
int caveEpsg(const Cave& cave);

// True when some trip of the cave has no declination.
bool declinationNotSet(const Cave& cave);

}  // namespace quavin::cave
