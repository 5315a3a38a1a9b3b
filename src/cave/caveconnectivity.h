// How the sections of a cave hang together: which are tied, through joins, to
// a fixed point, and which joins the instrument's own records suggest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cave.h"

namespace quavin::cave {

struct Connectivity {
    // Per cave section (in cave order), the index of its group of joined sections.
    std::vector<std::size_t> group;
    // Per group: tied to a fixed point. In a cave with no fixed point at all, the
    // group of the first section counts as tied: the cave hangs from that
    // section's station 0, at the origin and its depth below the surface.
    std::vector<bool> anchored;
    // The sections of the groups that are not tied, in cave order: each is
    // drawn on its own and listed with a warning.
    std::vector<int64_t> unconnected;
    bool hasFixedPoint = false;
};

Connectivity connectivity(const Cave& cave);

// A join the instrument's records suggest, never applied without the caver's
// word: `to` (station 0 of a section) starts where `from` (the last station of
// another section of the same trip) ended.
struct SuggestedJoin {
    StationRef from;
    StationRef to;
    double depthDifference = 0.0;  // metres
    double minutes = 0.0;          // from the end of one to the start of the other
};

// Sections of the same trip where one starts within 0.5 m of depth and 30
// minutes of the end of another; nearest in time first. Left out: stations
// that are already one point (joined directly or through other joins), and
// stations the survey already ties together (through other legs and joins)
// farther apart than the instrument's accuracy over the legs between them
// allows (kBadLoopSigmas standard deviations).
std::vector<SuggestedJoin> suggestedJoins(const Cave& cave);

}  // namespace quavin::cave
