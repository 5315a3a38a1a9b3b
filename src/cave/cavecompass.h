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

namespace quavin::cave {

// Degrees added to the magnetic bearings of a trip whose declination is
// automatic (its declination less the grid convergence), by trip id. Compass
// projects read by other programs carry a number; without one such a trip is
// written with 0 and a comment saying it was not resolved.
using ResolvedDeclinations = std::map<int64_t, double>;

// "STEM.mak" then "STEM-trip1.dat", "STEM-trip2.dat", ... in the cave's trip
// order ("STEM-other.dat" for sections of no trip of the cave). Lengths and
// passage in decimal feet with the trip's tape offset included (Compass and
// Survex disagree on the unit of a length correction); the compass offset as
// the survey's bearing correction; the declination as the survey's.
std::vector<ExportFile> caveCompassFiles(const Cave& cave,
                                         const ResolvedDeclinations& automatic = {});

// The Compass name of a station: "SURVEY_N" of the first station (in cave
// order) of the stations joined to it.
std::string compassStation(const Cave& cave, const StationRef& station);

}  // namespace quavin::cave
