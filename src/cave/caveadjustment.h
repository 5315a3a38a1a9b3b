// A cave closed by the program's own least-squares adjustment
// (networkadjustment.h): its section stations and legs as the network, the
// legs as the section lays them out (the trip's calibration, a typed
// declination, and an automatic one that Survex works out), joins and fixed
// points as the Survex project holds them. Fills the result's positions, the
// suspects of the test of each reading and the summary; the extended profile
// and the loops as measured stay those of our own projection and loop analysis.
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "cavecompass.h"
#include "cavemodel.h"
#include "networkadjustment.h"

namespace quavin::cave {

// The cave as the adjustment's network: one station per section station (a
// join ties two of them, so that a join is tested like a reading).
struct CaveNetwork {
    AdjustmentInput input;
    std::vector<StationRef> refs;           // per network station
    std::vector<std::size_t> modelStation;  // per network station: index into model's stations
    std::vector<std::size_t> modelLeg;      // per network leg: index into model's legs
    std::vector<std::size_t> caveJoin;      // per network join: index into cave.joins
};

// `automatic`: degrees added to the bearings of each trip whose declination
// is automatic (resolveAutomaticDeclinations); a trip missing from it keeps
// magnetic bearings.
CaveNetwork caveNetwork(const Cave& cave, const CaveModel& model,
                        const ResolvedDeclinations& automatic = {});

// Places model's stations by the adjustment and fills the suspects, the
// summary and a line saying how the loops were closed. placeByOwnProjection
// must have run on the model (it gives the profile and the lengths).
// Throws nothing for what the cave holds.
void closeByAdjustment(const Cave& cave, CaveModel& model,
                       const ResolvedDeclinations& automatic = {});

// "heading of A0K shot 0 read about 19.7 degrees off", "one of A07 shots
// 0-3: a depth about 2.00 m off", "A09.0 joined to A08.3: the survey puts it
// 8.1 m from there, at A08.4".
std::string blunderText(const Cave& cave, const CaveNetwork& network,
                        const BlunderSuspect& suspect);

}  // namespace quavin::cave
