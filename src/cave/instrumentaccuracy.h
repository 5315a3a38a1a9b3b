// How well the instrument reads, one standard deviation per reading: what a
// loop's misclosure may be before it says a reading is wrong. The Survex
// and Therion projects declare the same figures (survexproject.h).
#pragma once

namespace quavin::cave {

struct InstrumentAccuracy {
    double tape = 0.02;           // metres, per length
    double compassDegrees = 0.7;  // degrees, per heading
    double depth = 0.03;          // metres, per depth reading
};

inline constexpr InstrumentAccuracy kInstrumentAccuracy{};

// A loop is bad when its misclosure is as unlikely as this many standard
// deviations of one reading.
inline constexpr double kBadLoopSigmas = 3.0;

}  // namespace quavin::cave
