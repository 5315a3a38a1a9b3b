// Automatic declination worked out as cavern works it out (IGRF at the
// cave's first fixed point with coordinates, for the trip's date, less the
// grid convergence there), for files whose readers cannot compute it: cavern
// itself is asked, on a small project of one long leg per trip.
#pragma once

#include "cave.h"
#include "cavecompass.h"
#include "caveprocessor.h"

namespace quavin::cave {

// Degrees added to the magnetic bearings of each trip whose declination is
// automatic, by trip id. Empty when the cave has no fixed point with
// coordinates, no such trip, or when Survex is missing or fails: a Compass
// project then says the declination was not resolved.
ResolvedDeclinations resolveAutomaticDeclinations(const Cave& cave, const SurvexTools& tools = {});

}  // namespace quavin::cave
