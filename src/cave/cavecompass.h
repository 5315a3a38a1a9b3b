// A whole cave for Compass: a .mak project that names the fixed stations and
// one .dat per trip with a survey per section. Compass has no equates and no
// depth gauge: joined stations share one name, and each leg's inclination is
// worked out from its depths.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cave.h"
#include "caveexport.h"
#include "cavegeoreference.h"
#include "filewriter.h"

namespace quavin::cave {

// An automatic declination the project needs was not worked out (no Survex,
// cavern failed, or its grid convergence disagreed with PROJ's): nothing is
// written rather than bearings off by the declination.
class NorthNotResolved : public FileWriteError {
public:
    using FileWriteError::FileWriteError;
};

// "STEM.mak" then "STEM-trip1.dat", "STEM-trip2.dat", ... in the cave's trip
// order ("STEM-other.dat" for sections of no trip of the cave). Lengths and
// passage in decimal feet with the trip's tape offset included (Compass and
// Survex disagree on the unit of a length correction); the compass offset as
// the survey's bearing correction; the declination as the survey's. Every
// fixed point in the cave's one coordinate system. Throws NorthNotResolved
// when the cave is georeferenced and a trip's automatic declination is not
// in `automatic`.
std::vector<ExportFile> caveCompassFiles(const Cave& cave,
                                         const ResolvedDeclinations& automatic = {});

// The Compass name of a station: "SURVEY_N" of the first station (in cave
// order) of the stations joined to it.
std::string compassStation(const Cave& cave, const StationRef& station);

}  // namespace quavin::cave
