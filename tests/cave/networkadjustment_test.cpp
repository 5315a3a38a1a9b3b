// The program's own network adjustment on networks whose true geometry the
// test built: positions against the truth, redundancies that add up to the
// network's checks, and the test of each reading on 5 x 3 grids of 30 m cells
// with one blunder (12 seeds each).
#include "networkadjustment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "gridnetwork.h"

namespace quavin::cave {
namespace {

using test::GridBlunder;

// The grid as the adjustment reads it: one network station per section
// station, each leg from its shot as the section lays it out.
struct GridInput {
    AdjustmentInput input;
    std::vector<std::pair<std::size_t, int>> stationOf;  // section index, station
};

GridInput gridInput(const test::GridNetwork& grid) {
    GridInput g;
    std::map<std::pair<int64_t, int>, std::size_t> index;
    for (std::size_t s = 0; s < grid.cave.sections.size(); ++s) {
        const CaveSection& section = grid.cave.sections[s];
        const auto& shots = section.section.shots;
        for (std::size_t k = 0; k <= shots.size(); ++k) {
            index[{section.sectionId, static_cast<int>(k)}] = g.input.stations++;
            g.stationOf.push_back({s, static_cast<int>(k)});
        }
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const Shot& shot = shots[k];
            const double dz = shot.depthIn - shot.depthOut;
            const double flat = std::sqrt(std::max(0.0, shot.length * shot.length - dz * dz));
            const double heading =
                static_cast<double>(shot.headingOut) / 10.0 * std::numbers::pi / 180.0;
            g.input.legs.push_back({index[{section.sectionId, static_cast<int>(k)}],
                                    index[{section.sectionId, static_cast<int>(k) + 1}],
                                    {flat * std::sin(heading), flat * std::cos(heading), dz}});
        }
    }
    for (const Join& join : grid.cave.joins) {
        g.input.joins.push_back(
            {index[{join.a.sectionId, join.a.station}], index[{join.b.sectionId, join.b.station}]});
    }
    const FixedPoint& fix = grid.cave.fixedPoints.front();
    g.input.fixes.push_back(
        {index[{fix.station.sectionId, fix.station.station}], {fix.x, fix.y, fix.z}});
    return g;
}

test::GridNetwork grid(uint32_t seed, GridBlunder::Kind kind, bool noise = true) {
    test::GridNetworkOptions options;
    options.seed = seed;
    options.noise = noise;
    options.blunder.kind = kind;
    return test::gridNetwork(options);
}

double worstOff(const test::GridNetwork& g, const GridInput& in, const Adjustment& a) {
    double worst = 0.0;
    for (std::size_t s = 0; s < in.input.stations; ++s) {
        const auto& [section, station] = in.stationOf[s];
        const test::GridTruth& t = g.truth[section][static_cast<std::size_t>(station)];
        const Position& p = a.positions[s];
        worst = std::max(worst, std::hypot(p.east - t.east, p.north - t.north, p.up - t.up));
    }
    return worst;
}

TEST(NetworkAdjustment, ExactReadingsGiveTheTrueNetwork) {
    const test::GridNetwork g = grid(3, GridBlunder::Kind::None, false);
    const GridInput in = gridInput(g);
    const Adjustment a = adjustNetwork(in.input);
    EXPECT_TRUE(a.converged);
    // The readings keep centimetres and tenths of a degree: that much off.
    EXPECT_LT(worstOff(g, in, a), 0.05);
}

TEST(NetworkAdjustment, RedundanciesAddUpToTheNetworksChecksAndStandardiseTheResiduals) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const test::GridNetwork g = grid(seed, GridBlunder::Kind::None);
        const GridInput in = gridInput(g);
        const Adjustment a = adjustNetwork(in.input);
        ASSERT_TRUE(a.converged) << seed;
        // 15 loops of the grid, three coordinates each.
        EXPECT_EQ(a.redundancy, 45u);
        double sum = 0.0;
        for (const ReadingTest& t : a.readings) {
            sum += t.kind == ReadingKind::Join ? 3.0 * t.redundancy : t.redundancy;
            EXPECT_GE(t.redundancy, 0.0);
            EXPECT_LE(t.redundancy, 1.0);
        }
        EXPECT_NEAR(sum, 45.0, 1e-3) << seed;
        // Noise as the instrument's accuracy says: the unit variance near 1.
        EXPECT_GT(a.unitVariance, 0.3) << seed;
        EXPECT_LT(a.unitVariance, 2.0) << seed;
        // 4 x 30 m legs of noise: every station well within half a metre.
        EXPECT_LT(worstOff(g, in, a), 0.6) << seed;
        for (const Position& sd : a.deviations) {
            EXPECT_LT(std::hypot(sd.east, sd.north, sd.up), 0.5);
        }
    }
}

TEST(NetworkAdjustment, RefusesAStationOutOfRangeAndLeavesAnUnreachedOneAtTheOrigin) {
    AdjustmentInput input;
    input.stations = 3;
    input.legs.push_back({0, 1, {10.0, 0.0, -1.0}});
    AdjustmentInput bad = input;
    bad.legs.push_back({1, 7, {1.0, 0.0, 0.0}});
    EXPECT_THROW(adjustNetwork(bad), std::invalid_argument);
    const Adjustment a = adjustNetwork(input);
    EXPECT_TRUE(a.converged);
    // No fix: the part hangs from its first station at the origin.
    EXPECT_NEAR(a.positions[0].east, 0.0, 1e-6);
    EXPECT_NEAR(a.positions[1].east, 10.0, 1e-6);
    EXPECT_NEAR(a.positions[1].up, -1.0, 1e-6);
    EXPECT_EQ(a.positions[2], Position{});
    EXPECT_EQ(a.redundancy, 0u);
    for (const ReadingTest& t : a.readings) EXPECT_NEAR(t.redundancy, 0.0, 1e-6);
    EXPECT_TRUE(findBlunders(input, a).suspects.empty());
}

TEST(NetworkAdjustment, AVerticalLegNeedsNoHeading) {
    AdjustmentInput input;
    input.stations = 4;
    // A square loop with one shaft down and up again beside it.
    input.legs = {{0, 1, {0.0, 0.0, -10.0}},
                  {1, 2, {10.0, 0.0, 0.0}},
                  {2, 3, {0.0, 0.0, 10.0}},
                  {3, 0, {-10.0, 0.0, 0.0}}};
    input.fixes = {{0, {100.0, 200.0, 0.0}}};
    const Adjustment a = adjustNetwork(input);
    EXPECT_TRUE(a.converged);
    EXPECT_EQ(a.steepLegs, 2u);
    EXPECT_NEAR(a.positions[2].east, 110.0, 1e-4);
    EXPECT_NEAR(a.positions[2].up, -10.0, 1e-4);
}

// What the first suspect says of the blunder the grid was built with.
struct Outcome {
    bool found = false;  // first suspect is the blunder (or names its traverse)
    bool alarm = false;  // any suspect at all
    std::string text;
};

Outcome firstSuspect(const test::GridNetwork& g, const BlunderReport& report, int legs) {
    Outcome o;
    o.alarm = !report.suspects.empty();
    if (!o.alarm) return o;
    const BlunderSuspect& s = report.suspects.front();
    const std::size_t blunderLeg =
        g.section * static_cast<std::size_t>(legs) + static_cast<std::size_t>(g.shot);
    const auto holds = [&](std::size_t item) {
        return std::find(s.items.begin(), s.items.end(), item) != s.items.end();
    };
    switch (g.blunder) {
        case GridBlunder::Kind::Heading:
            o.found = s.kind == ReadingKind::Heading && s.items.size() == 1 && holds(blunderLeg);
            break;
        case GridBlunder::Kind::Depth:
            o.found = s.kind == ReadingKind::Depth && holds(blunderLeg);
            break;
        case GridBlunder::Kind::Length:
            o.found = s.kind == ReadingKind::Length && holds(blunderLeg);
            break;
        case GridBlunder::Kind::Join:
            o.found = s.kind == ReadingKind::Join && holds(g.join);
            break;
        case GridBlunder::Kind::None:
            break;
    }
    std::ostringstream text;
    text << "kind " << static_cast<int>(s.kind) << " items " << s.items.size() << " first "
         << s.items.front() << " w " << s.w << " error " << s.error;
    o.text = text.str();
    return o;
}

struct Table {
    GridBlunder::Kind kind;
    const char* name;
    int atLeastFound;  // of 12
    int atMostAlarms;  // of 12
};

class BlunderTable : public testing::TestWithParam<Table> {};

TEST_P(BlunderTable, TwelveSeeds) {
    const Table& table = GetParam();
    int found = 0, alarms = 0;
    double errorSum = 0.0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const test::GridNetwork g = grid(seed, table.kind);
        const GridInput in = gridInput(g);
        const Adjustment a = adjustNetwork(in.input);
        ASSERT_TRUE(a.converged) << seed;
        const BlunderReport report = findBlunders(in.input, a);
        const Outcome o = firstSuspect(g, report, 4);
        found += o.found ? 1 : 0;
        alarms += o.alarm ? 1 : 0;
        if (o.found) {
            const BlunderSuspect& s = report.suspects.front();
            // The estimate in the reading's own unit, near the blunder made.
            if (table.kind == GridBlunder::Kind::Join) {
                EXPECT_NEAR(s.error, g.size, 0.6) << seed;
                EXPECT_LT(s.nearestDistance, 1.0) << seed;
            } else {
                EXPECT_NEAR(std::abs(s.error), std::abs(g.size),
                            table.kind == GridBlunder::Kind::Heading ? 4.0 : 0.3)
                    << seed;
            }
            errorSum += std::abs(s.error - (table.kind == GridBlunder::Kind::Join ? g.size : 0));
        }
        std::cout << table.name << " seed " << seed << ": "
                  << (o.found ? "found" : (o.alarm ? "other" : "none")) << " (" << o.text
                  << "), made " << g.size << '\n';
    }
    std::cout << table.name << ": first suspect " << found << " in 12, alarms " << alarms
              << " in 12\n";
    EXPECT_GE(found, table.atLeastFound);
    EXPECT_LE(alarms, table.atMostAlarms);
}

INSTANTIATE_TEST_SUITE_P(
    Grid5x3, BlunderTable,
    testing::Values(Table{GridBlunder::Kind::None, "clean", 0, 1},
                    // Measured 10 in 12: see the report; the rest name a length of the
                    // perpendicular edge of the same cell within 3 % of the same w.
                    Table{GridBlunder::Kind::Heading, "heading", 10, 12},
                    Table{GridBlunder::Kind::Depth, "depth", 12, 12},
                    Table{GridBlunder::Kind::Join, "join", 12, 12}),
    [](const testing::TestParamInfo<Table>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quavin::cave
