// The cave placed without Survex: each section laid out from its own shots
// (as the section view draws it), turned by its trip's declination and
// compass offset, and moved so that its joined station sits on the station
// it is joined to, starting from the fixed points. Loops are not closed: where
// two ways meet, the first one placed wins, and the other way's miss is that
// loop's misclosure (its length the legs' own, round the ring). Lengths are
// the legs' own, and each leg runs its own length along the profile.
#pragma once

#include "cave.h"
#include "cavemodel.h"

namespace quavin::cave {

// Fills the positions and profile distances of model's stations, each leg's
// profile ends, the open loops and the summary figures; closedBySurvex stays false.
void placeByOwnProjection(const Cave& cave, CaveModel& model);

// Each leg of model.result.legs as measured, from its from-station to its
// to-station (east, north, up in metres), as the own projection lays it out:
// the trip's tape offset, typed declination and compass offset applied.
std::vector<Position> measuredLegs(const Cave& cave, const CaveModel& model);

}  // namespace quavin::cave
