// A join's two depths as the gauge read them, with each trip's depth offset:
// a join whose depths are more than half a metre apart is one a diver checks.
#include "joindepth.h"
#include "stationdepth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quavin::cave {
namespace {

Shot shot(double depthIn, double depthOut) {
    Shot s;
    s.length = 5.0;
    s.depthIn = depthIn;
    s.depthOut = depthOut;
    return s;
}

// P01 (trip 1, no offset): stations at 10, 12 and 15 m. P02 (trip 2, the
// water 0.4 m higher that day: offset -0.4): stations at 12.9 and 14 m read.
Cave twoTrips() {
    Cave cave;
    Trip first;
    first.id = 1;
    Trip second;
    second.id = 2;
    second.calibration.depthOffset = -0.4;
    cave.trips = {first, second};
    CaveSection p01;
    p01.sectionId = 11;
    p01.surveyName = "P01";
    p01.tripId = 1;
    p01.section.shots = {shot(10, 12), shot(12, 15)};
    CaveSection p02;
    p02.sectionId = -5;  // a part split off a section
    p02.surveyName = "P02";
    p02.tripId = 2;
    p02.section.shots = {shot(12.9, 14)};
    cave.sections = {p01, p02};
    return cave;
}

TEST(JoinDepth, AStationsDepthIsItsGaugeReadingWithItsTripsOffset) {
    const Cave cave = twoTrips();
    const struct {
        StationRef station;
        std::optional<double> depth;
    } cases[] = {
        {{11, 0}, 10.0},         {{11, 1}, 12.0},
        {{11, 2}, 15.0},                           // the last: its shot's end
        {{-5, 0}, 12.5},         {{-5, 1}, 13.6},  // with the trip's offset
        {{11, 3}, std::nullopt}, {{11, -1}, std::nullopt},
        {{99, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.station.sectionId) + "." + std::to_string(c.station.station));
        const auto depth = gaugeDepth(cave, c.station);
        ASSERT_EQ(depth.has_value(), c.depth.has_value());
        if (depth) {
            EXPECT_NEAR(*depth, *c.depth, 1e-9);
        }
    }
}

TEST(JoinDepth, AJoinMoreThanHalfAMetreApartDisagrees) {
    const Cave cave = twoTrips();
    const struct {
        Join join;
        double difference;
        bool disagree;
    } cases[] = {
        {{0, {-5, 0}, {11, 1}}, 0.5, false},  // 12.5 against 12: just within
        {{0, {-5, 1}, {11, 1}}, 1.6, true},
        {{0, {11, 2}, {-5, 1}}, 1.4, true},
        {{0, {11, 0}, {11, 0}}, 0.0, false},
    };
    for (const auto& c : cases) {
        // Whichever station comes first.
        for (const Join& join : {c.join, Join{0, c.join.b, c.join.a}}) {
            const auto depths = joinDepths(cave, join);
            ASSERT_TRUE(depths);
            EXPECT_NEAR(depths->difference(), c.difference, 1e-9);
            EXPECT_EQ(depths->disagree(), c.disagree) << depths->a << " " << depths->b;
        }
    }
    EXPECT_FALSE(joinDepths(cave, {0, {11, 0}, {99, 0}}));
}

}  // namespace
}  // namespace quavin::cave
