// Looped dive networks of known geometry for the adjustment's tests and
// benchmarks: a grid of cells whose every edge is one section of a few legs
// wandering across its line and in depth, joined to the others at the
// nodes, the first node fixed at its true depth. The readings are the true
// ones with the instrument's noise (tape 2 cm, compass 0.7 degrees, each
// depth reading 3 cm; seeded, the same numbers on every machine) and at most
// one blunder of a chosen kind, at a place the seed picks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cave.h"

namespace quavin::test {

struct GridTruth {
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;  // minus the depth below the water surface
};

struct GridBlunder {
    enum class Kind { None, Heading, Depth, Length, Join };
    Kind kind = Kind::None;
    double size = 0.0;  // degrees (heading: its size, the seed picks 10-20 if 0), metres
};

struct GridNetworkOptions {
    int cellsEast = 5;
    int cellsNorth = 3;
    double cell = 30.0;   // metres between nodes
    int legsPerEdge = 4;  // legs of each section
    uint32_t seed = 1;
    bool noise = true;
    GridBlunder blunder = {};
};

struct GridNetwork {
    cave::Cave cave;
    // The true place of every station of every section, by section index and station.
    std::vector<std::vector<GridTruth>> truth;
    // Where the blunder is: its section's index and shot (heading, depth, length),
    // or the join's index in cave.joins; and its size as made (degrees or metres).
    GridBlunder::Kind blunder = GridBlunder::Kind::None;
    std::size_t section = 0;
    int shot = 0;
    std::size_t join = 0;
    double size = 0.0;
};

// Sections are named "A" and two base-36 digits in order ("A00" ... "A0Z", "A10"),
// their ids 1, 2, ...; the joins tie each node's first section end to the others there.
GridNetwork gridNetwork(const GridNetworkOptions& options = {});

// Noise from a generator whose sequence the standard fixes (the library's
// distributions are not the same everywhere, so they are not used).
class GridNoise {
public:
    explicit GridNoise(uint32_t seed) : random_(seed) {}
    double uniform(double low, double high);  // [low, high)
    double normal(double sd);
    uint32_t below(uint32_t n);  // 0 .. n - 1

private:
    std::mt19937 random_;
};

}  // namespace quavin::test
