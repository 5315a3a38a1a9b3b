// Passage walls drawn from each station's left, right, up and down, set off
// from where processing placed the station.
#include "cavewalls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cavepalette.h"
#include "exportfixture.h"

namespace quavin::cave {
namespace {

using quavin::test::walled;

// One section of `shots`, its stations placed at `positions` (east, north,
// up), each leg k drawn along the profile from `along[k]` to `along[k + 1]`.
struct Placed {
    Cave cave;
    CaveResult result;
};

Placed placed(std::vector<Shot> shots, std::vector<Position> positions, std::vector<double> along) {
    Placed p;
    p.cave.sections.push_back(test::caveSection(7, "P07", 1, std::move(shots)));
    for (std::size_t k = 0; k < positions.size(); ++k) {
        ResultStation s;
        s.name = "P07." + std::to_string(k);
        s.refs = {StationRef{7, static_cast<int>(k)}};
        s.position = positions[k];
        s.profileX = along[k];
        p.result.stations.push_back(s);
    }
    for (std::size_t k = 0; k + 1 < positions.size(); ++k)
        p.result.legs.push_back(ResultLeg{k, k + 1, 7, static_cast<int>(k), std::nullopt});
    return p;
}

void expectNear(const WallPoint& got, double x, double y) {
    EXPECT_NEAR(got.x, x, 1e-9);
    EXPECT_NEAR(got.y, y, 1e-9);
}

TEST(CaveWalls, PlanWallsLieAcrossThePassageAsPlacedAndJoinRoundABend) {
    // North 10 m, then east 10 m (as processed, whatever the shots' headings
    // say: the walls follow the loop-closed positions).
    const Placed p = placed(
        {walled(10, 1234, 1, 2, 0, 0), walled(10, 1234, 1, 2, 0, 0), walled(0, 0, 3, 3, 0, 0)},
        {{0, 0, -5}, {0, 10, -5}, {10, 10, -5}, {10, 10, -5}}, {0, 10, 20, 20});
    const auto runs = passageWalls(p.cave, p.result, WallView::Plan);
    ASSERT_EQ(runs.size(), 1u);
    const WallRun& run = runs.front();
    EXPECT_EQ(run.stations, (std::vector<std::size_t>{0, 1, 2}));
    // Heading north: left is west.
    expectNear(run.sideA[0], -1, 0);
    expectNear(run.sideB[0], 2, 0);
    // At the bend the passage runs north-east: its walls on the bisector.
    const double d = 1.0 / std::sqrt(2.0);
    expectNear(run.sideA[1], -d, 10 + d);
    expectNear(run.sideB[1], 2 * d, 10 - 2 * d);
    // Heading east: left is north.
    expectNear(run.sideA[2], 10, 13);
    expectNear(run.sideB[2], 10, 7);
}

TEST(CaveWalls, AStationWithoutWallsLeavesAGapNotAPassageOfNoWidth) {
    const Placed p =
        placed({walled(10, 0, 1, 1, 1, 1), walled(10, 0, 0, 0, 0, 0), walled(10, 0, 1, 1, 1, 1),
                walled(10, 0, 2, 2, 2, 2)},
               {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}, {0, 30, 0}, {0, 40, 0}}, {0, 10, 20, 30, 40});
    for (const WallView view : {WallView::Plan, WallView::Profile}) {
        const auto runs = passageWalls(p.cave, p.result, view);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].stations, (std::vector<std::size_t>{0}));
        EXPECT_EQ(runs[1].stations, (std::vector<std::size_t>{2, 3}));
    }
}

TEST(CaveWalls, ProfileRoofAndFloorAtTheLegsOwnEndsAndBrokenWhereExtendBreaks) {
    Placed p =
        placed({walled(10, 0, 0, 0, 2, 1), walled(10, 0, 0, 0, 3, 0.5), walled(10, 0, 0, 0, 1, 1)},
               {{0, 0, -5}, {0, 10, -8}, {0, 20, -8}, {0, 30, -8}}, {0, 10, 20, 30});
    // Extend starts the third leg elsewhere along the profile: no wall
    // crosses the break.
    p.result.legs[2].profile = ProfileEnds{50, 60};
    const auto runs = passageWalls(p.cave, p.result, WallView::Profile);
    ASSERT_EQ(runs.size(), 2u);
    expectNear(runs[0].sideA[0], 0, -3);
    expectNear(runs[0].sideB[0], 0, -6);
    expectNear(runs[0].sideA[1], 10, -5);
    expectNear(runs[0].sideB[1], 10, -8.5);
    expectNear(runs[1].sideA[0], 50, -7);
    expectNear(runs[1].sideB[0], 50, -9);
}

TEST(CavePalette, SectionColoursAreTheScreensHuesOffTheReds) {
    for (std::size_t i = 0; i < 40; ++i) {
        const MapColour c = sectionColour(i);
        EXPECT_FALSE(c.r > 150 && c.g < 80 && c.b < 80) << i << ' ' << hexColour(c);
        if (i > 0) {
            EXPECT_NE(sectionColour(i - 1), c) << i;
        }
    }
}

}  // namespace
}  // namespace quavin::cave
