// The extended profile of caves with loops, processed by the real cavern and
// extend: extend breaks each loop by repeating a station, so every leg must be
// drawn between its own two ends, its run along the profile its horizontal
// length. A ring whose true geometry the test knows, and a generated cave
// with many loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cavefixture.h"
#include "caveprocessor.h"
#include "survexengine.h"
#include "survexoutput.h"
#include "syntheticcave.h"

namespace quavin::cave {
namespace {

using test::caveSection;

#define REQUIRE_SURVEX()                                        \
    if (std::system("cavern --version >/dev/null 2>&1") != 0 || \
        std::system("extend --version >/dev/null 2>&1") != 0)   \
    GTEST_SKIP() << "Survex (cavern, extend) is not installed"

double planRun(const CaveResult& result, const ResultLeg& leg) {
    const Position& a = result.stations[leg.from].position;
    const Position& b = result.stations[leg.to].position;
    return std::hypot(a.east - b.east, a.north - b.north);
}

double profileRun(const CaveResult& result, const ResultLeg& leg) {
    const ProfileEnds ends = legProfile(result, leg);
    return std::abs(ends.to - ends.from);
}

std::string legName(const CaveResult& result, const ResultLeg& leg) {
    return result.stations[leg.from].name + " - " + result.stations[leg.to].name;
}

// Every leg's run along the profile against its horizontal length in plan;
// the number of legs drawn at another length.
int stretchedLegs(const CaveResult& result) {
    int stretched = 0;
    for (const ResultLeg& leg : result.legs) {
        const double plan = planRun(result, leg);
        const double profile = profileRun(result, leg);
        if (std::abs(plan - profile) > 0.015) {
            ++stretched;
            ADD_FAILURE() << legName(result, leg) << ": " << plan << " m in plan, drawn " << profile
                          << " m along the profile";
        }
    }
    return stretched;
}

// dump3d's lines of an extended profile: each LINE runs from the point before
// it; a repeated station keeps both its places; a line it cannot read starts
// the next one afresh rather than joining across it.
TEST(Dump3dReading, LinesRunFromThePointBeforeAndRepeatedStationsKeepBothPlaces) {
    const std::string text =
        "EXTENDED ELEVATION\n"
        "NODE 0.00 0.00 0.00 [ring.d] UNDERGROUND\n"
        "MOVE 0.00 0.00 0.00\n"
        "LINE 20.00 0.00 -1.50 [ring]\n"
        "LINE 40.00 0.00 -1.50 [ring] STYLE=NORMAL\n"
        "NODE 80.00 0.00 0.00 [ring.d] UNDERGROUND\n"
        "LINE garbled\n"
        "LINE 60.00 0.00 0.00 [ring]\n"
        "MOVE 60.00 0.00 0.00\n"
        "LINE 80.00 0.00 0.00 [ring]\n";
    const std::vector<Dump3dLine> lines = dump3dLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].from, (Position{0, 0, 0}));
    EXPECT_EQ(lines[0].to, (Position{20, 0, -1.5}));
    EXPECT_EQ(lines[1].from, (Position{20, 0, -1.5}));
    EXPECT_EQ(lines[2].from, (Position{60, 0, 0}));
    EXPECT_EQ(lines[2].to, (Position{80, 0, 0}));
    const auto nodes = dump3dNodes(text);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].first, "ring.d");
    EXPECT_EQ(nodes[1].second, (Position{80, 0, 0}));
}

// A ring of 20 m legs round a rectangle, 2 m down on the way out and up
// again on the way back: P01 out along three sides, P02 back along the rest,
// ending on P01.0. It closes exactly, so each leg's horizontal length is known.
TEST(CaveProfile, EveryLegOfARingRunsItsHorizontalLengthAlongTheProfile) {
    REQUIRE_SURVEX();
    struct Known {
        double length, heading, depthIn, depthOut;
    };
    const std::vector<Known> out{{20, 0, 0, 1}, {20, 0, 1, 2}, {20, 90, 2, 2}, {20, 180, 2, 1}};
    const std::vector<Known> back{{20, 180, 1, 0}, {20, 270, 0, 0}};
    auto legs = [](const std::vector<Known>& known) {
        std::vector<test::LegSpec> specs;
        for (const Known& k : known) specs.push_back({k.length, k.heading, k.depthIn, k.depthOut});
        return specs;
    };
    Cave cave;
    cave.name = "Ring";
    cave.trips = {test::trip(1)};
    cave.trips[0].calibration.declination = Calibration::Declination::Degrees;
    cave.sections = {caveSection(1, "P01", legs(out)), caveSection(2, "P02", legs(back))};
    cave.joins = {{1, {2, 0}, {1, 4}}, {2, {2, 2}, {1, 0}}};
    cave.fixedPoints = {test::localOrigin({1, 0})};

    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    ASSERT_EQ(result.legs.size(), 6u);
    for (const ResultLeg& leg : result.legs) {
        const Known& k = leg.sectionId == 1 ? out[static_cast<std::size_t>(leg.shot)]
                                            : back[static_cast<std::size_t>(leg.shot)];
        const double horizontal =
            std::sqrt(k.length * k.length - (k.depthOut - k.depthIn) * (k.depthOut - k.depthIn));
        // dump3d gives centimetres: a run between two rounded ends is within 1 cm.
        EXPECT_NEAR(profileRun(result, leg), horizontal, 0.011) << legName(result, leg);
        // Its ends stay at their stations' heights.
        EXPECT_NEAR(result.stations[leg.from].position.up, -k.depthIn, 0.006);
        EXPECT_NEAR(result.stations[leg.to].position.up, -k.depthOut, 0.006);
    }
    EXPECT_EQ(stretchedLegs(result), 0);
}

// A generated cave of 80 sections, 30 of them closing loops with small
// misclosures: cavern adjusts the legs, and the profile must follow each
// adjusted leg's own horizontal length.
TEST(CaveProfile, NoLegOfALoopedCaveIsDrawnAtAnotherLength) {
    REQUIRE_SURVEX();
    const Cave cave = test::syntheticCave({.sections = 80, .shots = 800, .loops = 30, .seed = 7});
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    ASSERT_GE(result.summary.loops, 30u);
    for (const ResultLeg& leg : result.legs) EXPECT_TRUE(leg.profile) << legName(result, leg);
    EXPECT_EQ(stretchedLegs(result), 0);
}

}  // namespace
}  // namespace quavin::cave
