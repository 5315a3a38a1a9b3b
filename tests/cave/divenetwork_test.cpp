// A looped dive network of good data closed by the real cavern: a 4 x 4 grid
// of 20 m cells whose true geometry the test knows, surveyed by 24 sections
// of 8 legs with the instrument's noise (tape 2 cm, compass 0.7 degrees,
// depth gauge 3 cm, seeded), must come out with every node near its true
// place and no traverse badly adjusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cavefixture.h"
#include "caveprocessor.h"
#include "survexengine.h"

namespace quavin::cave {
namespace {

bool haveCavern() {
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

struct Truth {
    double east = 0.0;
    double north = 0.0;
    double depth = 0.0;  // metres below the water surface
};

// Normal noise from a generator whose sequence the standard fixes (the
// distributions of the library are not the same everywhere).
class Noise {
public:
    explicit Noise(uint32_t seed) : random_(seed) {}
    double operator()(double sd) {
        const double u1 = (static_cast<double>(random_()) + 1.0) / 4294967296.0;
        const double u2 = static_cast<double>(random_()) / 4294967296.0;
        return sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937 random_;
};

constexpr int kNodes = 4;  // nodes per side: 3 x 3 cells, 24 edges
constexpr double kCell = 20.0;
constexpr int kLegs = 8;

// Node (i, j) of the grid: 20 m apart, at depths between 8.5 and 11.5 m.
Truth nodeTruth(int i, int j) {
    return {i * kCell, j * kCell, 10.0 + 1.5 * std::sin(i + 2.0 * j)};
}

struct GridCave {
    Cave cave;
    std::vector<std::pair<StationRef, Truth>> nodes;  // a section station at each node
};

// One section per edge between neighbouring nodes, bowed sideways and a
// little up and down between its ends, joined to the others at the nodes;
// the first node is fixed at its true depth.
GridCave gridCave(uint32_t seed) {
    Noise noise(seed);
    GridCave grid;
    grid.cave.name = "Dive grid";
    grid.cave.trips = {test::trip(1)};
    std::vector<std::vector<StationRef>> atNode(kNodes * kNodes);
    int64_t id = 0;
    for (int i = 0; i < kNodes; ++i) {
        for (int j = 0; j < kNodes; ++j) {
            for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}}) {
                if (i + di >= kNodes || j + dj >= kNodes) continue;
                ++id;
                const Truth a = nodeTruth(i, j);
                const Truth b = nodeTruth(i + di, j + dj);
                const double side = id % 2 ? 1.0 : -1.0;
                std::vector<Truth> points;
                for (int k = 0; k <= kLegs; ++k) {
                    const double t = static_cast<double>(k) / kLegs;
                    const double bow = side * 1.5 * std::sin(std::numbers::pi * t);
                    const double wave = 0.3 * std::sin(3.0 * std::numbers::pi * t + id);
                    points.push_back(
                        {a.east + (b.east - a.east) * t + bow * dj,
                         a.north + (b.north - a.north) * t - bow * di,
                         a.depth + (b.depth - a.depth) * t + (k == 0 || k == kLegs ? 0.0 : wave)});
                }
                std::vector<double> gauge;  // one reading at each station
                for (const Truth& p : points) gauge.push_back(p.depth + noise(0.03));
                std::vector<test::LegSpec> legs;
                for (int k = 0; k < kLegs; ++k) {
                    const Truth& p = points[static_cast<std::size_t>(k)];
                    const Truth& q = points[static_cast<std::size_t>(k + 1)];
                    const double de = q.east - p.east;
                    const double dn = q.north - p.north;
                    const double dz = q.depth - p.depth;
                    const double length = std::sqrt(de * de + dn * dn + dz * dz) + noise(0.02);
                    double heading = std::atan2(de, dn) * 180.0 / std::numbers::pi + noise(0.7);
                    heading = std::fmod(heading + 360.0, 360.0);
                    // The section holds tenths of a degree.
                    legs.push_back(
                        {std::round(length * 100.0) / 100.0,
                         std::round(heading * 10.0) / 10.0 + 0.01,
                         std::round(gauge[static_cast<std::size_t>(k)] * 100.0) / 100.0,
                         std::round(gauge[static_cast<std::size_t>(k + 1)] * 100.0) / 100.0});
                }
                std::ostringstream name;
                name << 'E' << (id < 10 ? "0" : "") << id;
                grid.cave.sections.push_back(test::caveSection(id, name.str(), legs));
                atNode[static_cast<std::size_t>(i * kNodes + j)].push_back({id, 0});
                atNode[static_cast<std::size_t>((i + di) * kNodes + j + dj)].push_back({id, kLegs});
            }
        }
    }
    int64_t joinId = 0;
    for (int n = 0; n < kNodes * kNodes; ++n) {
        const std::vector<StationRef>& refs = atNode[static_cast<std::size_t>(n)];
        for (std::size_t r = 1; r < refs.size(); ++r) {
            grid.cave.joins.push_back({++joinId, refs[0], refs[r]});
        }
        grid.nodes.push_back({refs[0], nodeTruth(n / kNodes, n % kNodes)});
    }
    grid.cave.fixedPoints = {test::localOrigin(grid.nodes[0].first, -nodeTruth(0, 0).depth)};
    return grid;
}

const ResultStation* stationAt(const CaveResult& result, const StationRef& ref) {
    for (const ResultStation& s : result.stations) {
        for (const StationRef& r : s.refs) {
            if (r == ref) return &s;
        }
    }
    return nullptr;
}

TEST(DiveNetwork, AGridOfGoodDataClosesWithEveryNodeNearItsTruePlace) {
    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed";
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const GridCave grid = gridCave(seed);
        ASSERT_EQ(grid.cave.sections.size(), 24u);
        const CaveResult result = quavin::test::processWithSurvex(grid.cave);
        ASSERT_TRUE(result.closedBySurvex) << result.survexFailure;
        double worstNode = 0.0;
        std::string worstName;
        for (const auto& [ref, truth] : grid.nodes) {
            const ResultStation* s = stationAt(result, ref);
            ASSERT_NE(s, nullptr);
            const double off =
                std::hypot(s->position.east - truth.east, s->position.north - truth.north,
                           s->position.up + truth.depth);
            if (off > worstNode) {
                worstNode = off;
                worstName = s->name;
            }
        }
        ASSERT_FALSE(result.loops.empty());
        // The traverses cavern adjusted, as the processing reports them.
        const Loop& worstLoop =
            *std::max_element(result.loops.begin(), result.loops.end(),
                              [](const Loop& a, const Loop& b) { return a.percent < b.percent; });
        std::cout << "seed " << seed << ": worst node " << worstName << ' ' << worstNode
                  << " m off, worst traverse " << worstLoop.error << " m in " << worstLoop.length
                  << " m (" << worstLoop.percent << " %)\n";
        EXPECT_LT(worstNode, 0.4) << "seed " << seed << ": " << worstName;
        EXPECT_LE(worstLoop.percent, 3.0) << "seed " << seed;
    }
}

}  // namespace
}  // namespace quavin::cave
