// Whether a cave's fixed points and its processing make sense together: two
// fixed points compared with what the survey between them says, and
// positions no survey could give (a station farther from the fixed points
// than ten times all the survey there is) recognised as a failure, never
// drawn as a map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

// Two fixed points further apart than the survey between them places them.
struct FixMisfit {
    StationRef first;            // the cave's first fixed point, where the survey starts
    StationRef second;           // the point compared with it
    double misfit = 0.0;         // metres between the second's fix and where the survey puts it
    double surveyBetween = 0.0;  // metres of legs on the shortest way between them
    // "fixed points P01.0 and P05.3 disagree by 2.01 m (survey between them 120.0 m, ...)"
    std::string text;
};

// What the survey between two fixes may miss by before it is reported: 1 m
// and 2 % of the survey between them.
inline constexpr double kMisfitMetres = 1.0;
inline constexpr double kMisfitFraction = 0.02;

// Every fixed point (a local origin or coordinates; a sump's water surface
// fixes only a depth) compared with the first one it is joined to through the
// survey, placed by the survey alone. Only misfits above the threshold.
std::vector<FixMisfit> fixMisfits(const Cave& cave);

// How many times the survey's length a station may lie from the nearest fixed point.
inline constexpr double kAbsurdFactor = 10.0;

// The line saying that `result` puts a station absurdly far from the fixed
// points (or from the origin, without any); nothing when every station is plausible.
std::optional<std::string> implausiblePlacement(const Cave& cave, const CaveResult& result);

// How far apart in plan a join would pull two stations of a processed cave,
// and the most the survey can miss by there (kMisfitMetres and
// kMisfitFraction of the survey between them, or, in two parts each held by
// a fixed point, of the survey from each to its nearest fixed station).
struct JoinReach {
    double planDistance = 0.0;  // metres
    double allowed = 0.0;       // metres
    bool tooFar() const { return planDistance > allowed; }
};
// Nothing when either station is not in the result, or sits in a part held
// by no fixed point (placed on its own, where plan distances mean nothing).
std::optional<JoinReach> joinReach(const CaveResult& result, std::size_t a, std::size_t b);

}  // namespace quavin::cave
