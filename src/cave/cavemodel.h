// The stations and legs of a cave before anything is placed: one station per
// point (the section stations a join makes one share it), named as the caver
// reads it, and one leg per measured shot. Both ways of placing a cave
// (cavern's, our own projection) fill in the positions of this skeleton.
#pragma once

#include <string>
#include <unordered_map>

#include "cave.h"
#include "caveresult.h"
#include "stationdepth.h"  // stationDepths, for the users of the skeleton

namespace quavin::cave {

struct CaveModel {
    CaveResult result;  // stations and legs, positions still 0
    // "SURVEY.N" (as the Survex project names it) -> index into result.stations.
    std::unordered_map<std::string, std::size_t> byProjectName;
    // Per cave section, the index of each of its stations (surveyedStations of them).
    std::vector<std::vector<std::size_t>> stationOf;
};

CaveModel caveModel(const Cave& cave);

}  // namespace quavin::cave
