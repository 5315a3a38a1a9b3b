// Automatic declination worked out once for the whole cave: the magnetic
// declination (IGRF, as cavern computes it) at the cave's first fix for each
// trip's date, less the grid convergence there (ours, from PROJ). cavern is
// asked on a small project of one long leg per trip fixed in the WGS 84 UTM
// zone that holds the fix, where its own grid convergence is right; the
// convergence it reports is checked against ours and a disagreement over
// kConvergenceTolerance is an error, never used. Every writer then writes the
// number in its own syntax.
#pragma once

#include <stop_token>
#include <string>

#include "cave.h"
#include "cavegeoreference.h"
#include "caveprocessor.h"

namespace quavin::cave {

// Degrees: the most cavern's grid convergence may differ from ours.
inline constexpr double kConvergenceTolerance = 0.1;

struct AutomaticDeclinations {
    ResolvedDeclinations declinations;  // by trip id, for the cave's grid
    // Why some automatic trip was not resolved ("" when every one was, or
    // when the cave has none or no coordinates).
    std::string problem;
};

AutomaticDeclinations workOutAutomaticDeclinations(const Cave& cave, const SurvexTools& tools = {},
                                                   std::stop_token stop = {});

// The declinations alone: empty when the cave has no fixed point with
// coordinates, no such trip, or when Survex is missing or fails.
ResolvedDeclinations resolveAutomaticDeclinations(const Cave& cave, const SurvexTools& tools = {});

// cavern's "grid convergence: -70.8°" in a line of what it said; nothing when
// the line has none.
std::optional<double> cavernConvergence(const std::string& text);

}  // namespace quavin::cave
