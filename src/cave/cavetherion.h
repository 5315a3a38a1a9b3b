// A whole cave for Therion: one .th with a survey per section inside a survey
// of the cave, the joins as equates and the fixed points as fixes, and a
// thconfig that makes the plan map as a PDF.
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "caveexport.h"

namespace quavin::cave {

// "STEM.th" and "thconfig" (STEM from the cave's name). `mapScale` is the
// map's scale denominator (500: 1:500). Each section's trip gives its date,
// team, declination (automatic: left to Therion, which computes it from the
// date and the coordinate system; not set: 0 and a comment saying so) and
// calibration. The thconfig closes loops with Survex's cavern, as the program
// does, so that map and program agree.
std::vector<ExportFile> caveTherionFiles(const Cave& cave, int mapScale = 500);

// The name Therion gives station n of a cave section in the .th ("3@P01").
std::string therionStation(const CaveSection& section, int station);

}  // namespace quavin::cave
