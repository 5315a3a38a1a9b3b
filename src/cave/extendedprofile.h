// The extended profile of a processed cave, made by the rules of Survex's
// extend from the stations' positions: a walk from the start along every leg,
// each leg drawn to the right of where the walk reached it at its own
// horizontal length, the walk keeping to one section while it can; a station
// the walk reaches again (a loop) is drawn there again, so the loop breaks
// there. Pure computation, O(n log n) in the legs.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "caveresult.h"

namespace quavin::cave {

// Why a profile cannot be made (a station without a finite position, a leg
// naming no station). Its text is a line for the caver.
struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ExtendedProfile {
    std::vector<ProfileEnds> legs;  // each leg's two ends along the profile, metres
    // Where the walk first drew each station (a station of no leg: 0).
    std::vector<double> stationX;
    std::size_t breaks = 0;  // legs that reached a station already drawn: loops broken
    std::size_t parts = 0;   // unconnected parts, drawn one after the other
};

// Metres left between two unconnected parts of a cave along the profile.
inline constexpr double kProfilePartGap = 10.0;

// The profile of the stations and legs. The walk starts at the highest
// entrance, else the highest station of one leg, else the highest station;
// extend draws only the part it starts in, the other parts follow it here,
// each started by the same rule. At a station the walk takes first the legs of
// the section it came by, then the others, each time in `tryOrder` (leg
// indices; empty: the legs' own order; extend tries them in the reverse of
// the order cavern wrote them). Throws ProfileError.
ExtendedProfile extendedProfile(const std::vector<ResultStation>& stations,
                                const std::vector<ResultLeg>& legs,
                                const std::vector<std::size_t>& tryOrder = {});

// The result's legs and stations placed along our own profile. Throws ProfileError.
void placeExtendedProfile(CaveResult& result);

// Why the profile a program gave cannot be drawn (a number not finite, a leg
// whose run along the profile is not its horizontal length), or nothing.
std::optional<std::string> implausibleProfile(const CaveResult& result);

}  // namespace quavin::cave
