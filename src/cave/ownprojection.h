// The cave placed without Survex: each section laid out from its own shots
// (as the section view draws it), turned by its trip's declination and
// compass offset, and moved so that its joined station sits on the station
// it is joined to, starting from the fixed points. Loops are not closed: where
// two ways meet, the first one placed wins.
#pragma once

#include "cave.h"
#include "cavemodel.h"

namespace quavin::cave {

// Fills the positions and profile distances of model's stations and the
// summary figures; closedBySurvex stays false.
void placeByOwnProjection(const Cave& cave, CaveModel& model);

}  // namespace quavin::cave
