// The loops of a cave as measured and the legs suspected of a blunder, on
// caves whose true geometry the test built.
#include "loopanalysis.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cavefixture.h"
#include "ringcave.h"
#include "stationnaming.h"

namespace quavin::cave {
namespace {

LoopReport reportOf(const Cave& cave) {
    return analyseLoops(cave, caveModel(cave));
}

// Rung RN1's first leg read 11 m for 10 m: it lies in the two loops either
// side of RN1, which come first, bad, with the metre it adds; the leg is the
// one suspected, as a length read a metre long.
TEST(LoopAnalysis, TheMisreadLegIsSuspectedAndItsLoopsComeFirst) {
    const Cave cave = test::ringCaveOf(test::ringCave({.misread = true}));
    const CaveModel model = caveModel(cave);
    const LoopReport report = analyseLoops(cave, model);
    ASSERT_EQ(report.loops.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const MeasuredLoop& loop = report.loops[i];
        SCOPED_TRACE(loopFiguresText(loop));
        // The short loops (8 legs round one cell), not a ring round two.
        EXPECT_EQ(loop.steps.size(), 8u);
        EXPECT_NEAR(loop.length, 83.0, 1.0);
        EXPECT_EQ(loop.bad, i < 2);
        EXPECT_NEAR(loop.misclosure, i < 2 ? 1.0 : 0.0, 0.03);
    }
    ASSERT_FALSE(report.suspects.empty());
    const SuspectLeg& suspect = report.suspects.front();
    const ResultLeg& leg = model.result.legs[suspect.leg];
    EXPECT_EQ(findSection(cave, leg.sectionId)->surveyName, "RN1");
    EXPECT_EQ(leg.shot, 0);
    EXPECT_EQ(suspect.reading, SuspectLeg::Reading::Length);
    EXPECT_NEAR(suspect.readingError, 1.0, 0.03);
    EXPECT_TRUE(suspect.explainsAll);
    EXPECT_EQ(suspect.confidence, SuspectLeg::Confidence::Likely)
        << suspectText(cave, model.result, suspect);
}

// With the instrument's noise on every reading a metre in 80 m is near what
// the noise itself can do: where the loops are found bad, the misread leg is
// among the legs suspected.
TEST(LoopAnalysis, WithNoiseTheMisreadLegIsAmongTheSuspects) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("noise seed " + std::to_string(seed));
        const Cave cave = test::ringCaveOf(test::ringCave({.misread = true, .noiseSeed = seed}));
        const CaveModel model = caveModel(cave);
        const LoopReport report = analyseLoops(cave, model);
        ASSERT_TRUE(report.loops.front().bad) << loopFiguresText(report.loops.front());
        const bool found =
            std::any_of(report.suspects.begin(), report.suspects.end(), [&](const SuspectLeg& s) {
                const ResultLeg& leg = model.result.legs[s.leg];
                return leg.sectionId == 4 && leg.shot == 0;
            });
        EXPECT_TRUE(found) << suspectText(cave, model.result, report.suspects.front());
    }
}

TEST(LoopAnalysis, AGoodNetworkSuspectsNothing) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("noise seed " + std::to_string(seed));
        const LoopReport report =
            reportOf(test::ringCaveOf(test::ringCave({.misread = false, .noiseSeed = seed})));
        ASSERT_EQ(report.loops.size(), 3u);
        for (const MeasuredLoop& loop : report.loops) {
            EXPECT_FALSE(loop.bad) << loopFiguresText(loop);
            EXPECT_LT(loop.misclosure, 1.0);
        }
        EXPECT_TRUE(report.suspects.empty());
    }
}

// Small caves: the legs of each loop in order, joins included, what is no
// loop left out, and the figures summed round the ring.
TEST(LoopAnalysis, EachLoopIsARingOfLegsInOrderWithItsJoins) {
    using test::caveSection;
    const auto square = [] {
        Cave c;
        c.trips = {test::trip(1)};
        c.sections = {caveSection(1, "A", {{10, 0, 1, 1}, {10, 90, 1, 1}}),
                      caveSection(2, "B", {{10, 180, 1, 1}, {10.2, 270, 1, 1}})};
        c.joins = {{1, {2, 0}, {1, 2}}, {2, {2, 2}, {1, 0}}};
        return c;
    };
    struct Case {
        const char* what;
        Cave cave;
        std::vector<std::string> rings;
        double misclosure;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"a square of two sections", square(), {"A.0 - A.1 - A.2 = B.0 - B.1 - B.2 = A.0"}, 0.2});
    {
        Cave c = square();
        c.sections.push_back(caveSection(3, "C", {{5, 270, 1, 2}, {5, 300, 2, 3}}));
        c.joins.push_back({3, {3, 0}, {1, 1}});
        cases.push_back({"a dead end off the loop is no part of it",
                         c,
                         {"A.0 - A.1 - A.2 = B.0 - B.1 - B.2 = A.0"},
                         0.2});
    }
    {
        Cave c = square();
        c.joins.pop_back();
        cases.push_back({"an open traverse is no loop", c, {}, 0.0});
    }
    {
        // A shorter way from A.2 back to A.0 beside B: two loops, each with
        // the short way, and the long ring round A and B is left out (it is
        // their sum).
        Cave c = square();
        c.sections.push_back(caveSection(3, "D", {{14.2, 225, 1, 1}}));
        c.joins.push_back({3, {3, 0}, {1, 2}});
        c.joins.push_back({4, {3, 1}, {1, 0}});
        cases.push_back({"two ways round",
                         c,
                         {"D.0 - D.1 = A.0 - A.1 - A.2 = D.0", "D.0 - D.1 = B.2 - B.1 - B.0 = D.0"},
                         -1.0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaveModel model = caveModel(c.cave);
        const LoopReport report = analyseLoops(c.cave, model);
        std::vector<std::string> rings;
        for (const MeasuredLoop& loop : report.loops)
            rings.push_back(loopRingText(c.cave, model.result, loop));
        std::sort(rings.begin(), rings.end());
        std::vector<std::string> expected = c.rings;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rings, expected);
        if (c.misclosure >= 0.0 && !report.loops.empty()) {
            const MeasuredLoop& loop = report.loops.front();
            EXPECT_NEAR(loop.misclosure, c.misclosure, 1e-6);
            EXPECT_NEAR(loop.length, 40.2, 1e-6);
            EXPECT_NEAR(loop.percent, 0.2 / 40.2 * 100.0, 1e-6);
        }
    }
}

}  // namespace
}  // namespace quavin::cave
