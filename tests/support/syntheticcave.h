// A deterministic synthetic cave for tests and benchmarks: the same numbers
// always give the same cave. Sections branch from stations of earlier ones
// (each joined there); `loops` of them also end on a station of another
// section, a little off (a few centimetres per leg), so that each closes a
// loop with a small misclosure. One trip (declination not set), one local
// fixed point at the first section's station 0.
#pragma once

#include <cstdint>

#include "cave.h"

namespace quavin::test {

struct SyntheticCaveSize {
    int sections = 500;
    int shots = 10000;  // in all, spread evenly (at least 2 per section)
    int loops = 50;     // at most sections - 1
    uint32_t seed = 1;
};

// Section ids are 1..sections, survey names "S001" ..., section dates a minute
// apart from 08:00 on 2025-03-03; every shot carries
// heading, length and depths in whole centimetres and tenths of a degree.
cave::Cave syntheticCave(const SyntheticCaveSize& size = {});

}  // namespace quavin::test
