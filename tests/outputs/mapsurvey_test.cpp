/*
 * Checks the plan that MapSurvey builds from a section's shots, and the display copy that
 * buildDisplayMap scales from it. sectionOf and planOf turn compact Leg records into a Section and
 * run buildMap on it, so each test gives shots as plain numbers. The tests then read back the
 * plan's points, its bounds and the display points. The plan starts at the origin and gains one
 * point per shot, and building the display leaves the plan as it was.
 */
#include "mapsurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quavin {
namespace {

// Only the four Shot fields these tests set. headingOut counts 3600 to a full turn: 900 is a
// quarter turn and 1800 a half turn in the cases below.
struct Leg {
    double length;
    double depthIn;
    double depthOut;
    int64_t headingOut;
};

Section sectionOf(const std::vector<Leg>& legs) {
    Section section;
    for (const Leg& leg : legs) {
        Shot shot;
        shot.length = leg.length;
        shot.depthIn = leg.depthIn;
        shot.depthOut = leg.depthOut;
        shot.headingOut = leg.headingOut;
        section.shots.push_back(shot);
    }
    return section;
}

MapSurvey planOf(const std::vector<Leg>& legs) {
    MapSurvey plan;
    plan.buildMap(sectionOf(legs));
    return plan;
}

// Ten metres ahead, then five metres down a three-metre drop a quarter turn to the left.
const std::vector<Leg> kExample{{10.0, 0.0, 0.0, 0}, {5.0, 0.0, 3.0, 900}};

TEST(MapSurvey, ExamplePlanBoundsAndDisplayPlanAreExact) {
    const MapSurvey plan = planOf(kExample);
    // Run is the level part of the tape. The second shot's 5 m with a 3 m drop gives sqrt(25 - 9)
    // = 4, and heading 900 puts that run on negative x.
    EXPECT_EQ(plan.points, (std::vector<Point>{{0.0, 0.0}, {0.0, 10.0}, {-4.0, 10.0}}));
    EXPECT_EQ(plan.getMinPoint(), (Point{-4.0, 0.0}));
    EXPECT_EQ(plan.getMaxPoint(), (Point{0.0, 10.0}));

    const MapSurvey display = plan.buildDisplayMap();
    // The 10 m of y extent fills 3 to 259, a scale of 256 / 10 = 25.6 per metre. The 4 m of x then
    // spans 102.4 and is centred on 131, so x runs from 79.8 to 182.2.
    EXPECT_EQ(display.points, (std::vector<Point>{{182.2, 3.0}, {182.2, 259.0}, {79.8, 259.0}}));
    EXPECT_EQ(plan.points.size(), 3u) << "the source plan must stay as it was";
}

struct SingleShotCase {
    const char* what;
    Leg leg;
    Point expected;
    double tolerance;
};

class SingleShot : public ::testing::TestWithParam<SingleShotCase> {};

// Only the second point is checked. The NaN check covers the last case, whose 3 m drop on a 2 m
// tape leaves no real run.
TEST_P(SingleShot, MovesTheStartPointAsItsHeadingAndRunSay) {
    const auto& c = GetParam();
    const MapSurvey plan = planOf({c.leg});
    ASSERT_EQ(plan.points.size(), 2u);
    EXPECT_NEAR(plan.points[1].x, c.expected.x, c.tolerance);
    EXPECT_NEAR(plan.points[1].y, c.expected.y, c.tolerance);
    EXPECT_FALSE(std::isnan(plan.points[1].x) || std::isnan(plan.points[1].y));
}

// A tolerance of 0.0 marks results that must be exact. Cases are named by index because the what
// strings hold spaces, which gtest parameter names may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleShot,
    ::testing::Values(
        SingleShotCase{"heading 0 keeps x exactly", {10.0, 0.0, 0.0, 0}, {0.0, 10.0}, 0.0},
        SingleShotCase{
            "half turn goes back by exactly d", {5.0, 1.0, 1.0, 1800}, {0.0, -5.0}, 1e-12},
        SingleShotCase{
            "quarter turn the other way goes right", {4.0, 0.0, 0.0, -900}, {4.0, 0.0}, 1e-12},
        SingleShotCase{"vertical shot has no run", {3.0, 2.0, 5.0, 450}, {0.0, 0.0}, 0.0},
        SingleShotCase{
            "depth change beyond length has no run", {2.0, 0.0, 3.0, 450}, {0.0, 0.0}, 0.0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MapSurvey, HalfTurnMovesYByExactlyMinusD) {
    const MapSurvey plan = planOf({{5.0, 0.0, 0.0, 1800}});
    EXPECT_EQ(plan.points[1].y, -5.0);
}

// An EOC shot still moves the plan on, giving the same three points as the unchanged example.
TEST(MapSurvey, EveryShotCountsWhateverItsType) {
    Section section = sectionOf(kExample);
    section.shots.back().typeShot = TypeShot::EOC;
    MapSurvey plan;
    plan.buildMap(section);
    EXPECT_EQ(plan.points.size(), 3u);
}

// With no x extent, the column sits on the centre 131, and the 10 m of y still fills 3 to 259.
TEST(MapSurvey, CommonXGivesCentredColumnFromThreeTo259) {
    const MapSurvey display =
        planOf({{2.0, 0.0, 0.0, 0}, {3.0, 0.0, 0.0, 0}, {5.0, 0.0, 0.0, 0}}).buildDisplayMap();
    ASSERT_EQ(display.points.size(), 4u);
    for (const Point& p : display.points) EXPECT_EQ(p.x, 131.0);
    EXPECT_EQ(display.points.front().y, 3.0);
    EXPECT_EQ(display.points.back().y, 259.0);
}

// With no points, the bounds keep their start values: min at +1e6 and max at -1e6.
TEST(MapSurvey, EmptyPlanHasSentinelBoundsAndEmptyDisplay) {
    const MapSurvey empty;
    EXPECT_EQ(empty.getMinPoint(), (Point{1000000.0, 1000000.0}));
    EXPECT_EQ(empty.getMaxPoint(), (Point{-1000000.0, -1000000.0}));
    EXPECT_TRUE(empty.buildDisplayMap().points.empty());
}

// Every shot loses its run, so with no extent on either axis each display point lands on the
// centre.
TEST(MapSurvey, PlanWithoutExtentIsDrawnAsOneCentredDot) {
    // Only vertical shots (and one that is "deeper than long"): every point is the start.
    const MapSurvey display =
        planOf({{3.0, 0.0, 3.0, 100}, {2.0, 3.0, 0.0, 2000}, {1.0, 0.0, 4.0, 0}}).buildDisplayMap();
    ASSERT_EQ(display.points.size(), 4u);
    for (const Point& p : display.points) EXPECT_EQ(p, (Point{131.0, 131.0}));
}

// The first shot's impossible drop leaves the plan at the origin. The next shot still goes a clean
// 10 m along y from there.
TEST(MapSurvey, ImpossibleShotDoesNotPoisonLaterPoints) {
    const MapSurvey plan = planOf({{2.0, 0.0, 3.0, 0}, {10.0, 0.0, 0.0, 0}});
    EXPECT_EQ(plan.points, (std::vector<Point>{{0.0, 0.0}, {0.0, 0.0}, {0.0, 10.0}}));
    const MapSurvey display = plan.buildDisplayMap();
    EXPECT_EQ(display.points.back(), (Point{131.0, 259.0}));
}

}  // namespace
}  // namespace quavin
