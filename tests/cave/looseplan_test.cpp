// Sections tied to nothing are drawn beside the cave, never over it as if
// they were a branch of it.
#include "looseplan.h"

#include <gtest/gtest.h>

#include "exportfixture.h"

namespace quavin::cave {
namespace {

ResultStation at(std::vector<StationRef> refs, double east, double north) {
    ResultStation s;
    s.name = std::to_string(refs.front().sectionId) + '.' + std::to_string(refs.front().station);
    s.refs = std::move(refs);
    s.position = {east, north, -3.0};
    return s;
}

// The joined cave's P01 runs east 0..12 m, north -5..4 m from its entrance;
// each loose section hangs from its own origin, right on the entrance.
CaveResult placed(std::vector<int64_t> unconnected) {
    CaveResult r;
    r.stations = {at({{11, 0}}, 0, 0),  at({{11, 1}, {12, 0}}, 12, -5),
                  at({{12, 1}}, 6, 4),  at({{14, 0}}, 0, 0),
                  at({{14, 1}}, 2, 3),  at({{15, 0}}, 0, 0),
                  at({{15, 1}}, -4, -6)};
    r.unconnectedSections = std::move(unconnected);
    return r;
}

Cave caveWith(std::vector<Join> joins) {
    Cave cave = test::joinedCave();
    cave.sections.push_back(test::caveSection(15, "P15", 2, {test::leg(4.0, 0, 1.0, 1.0)}));
    cave.joins = std::move(joins);
    return cave;
}

TEST(LoosePlan, LooseGroupsGoEastOfTheTiedCaveEachNamedWithItsSections) {
    const struct {
        const char* what;
        std::vector<Join> joins;
        std::vector<int64_t> unconnected;
        std::vector<std::string> labels;
        std::vector<double> firstEast;  // each group's west edge as drawn
    } cases[] = {
        {"one loose section",
         {{1, {11, 1}, {12, 0}}, {2, {11, 1}, {15, 0}}},
         {14},
         {"not connected: A_B"},
         {22}},
        {"two loose sections on their own",
         {{1, {11, 1}, {12, 0}}},
         {14, 15},
         {"not connected: A_B", "not connected: P15"},
         {22, 34}},
        {"two loose sections joined to each other",
         {{1, {11, 1}, {12, 0}}, {2, {14, 0}, {15, 0}}},
         {14, 15},
         {"not connected: A_B, P15"},
         {22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaveResult result = placed(c.unconnected);
        if (c.labels.size() == 1 && c.unconnected.size() == 2) {
            // Joined, the two loose sections share their station 0.
            result.stations[3].refs.push_back({15, 0});
            result.stations.erase(result.stations.begin() + 5);
            result.stations.back().position = {-4, -6, 0};
        }
        const LoosePlan plan = loosePlan(caveWith(c.joins), result);
        ASSERT_EQ(plan.groups.size(), c.labels.size());
        for (std::size_t g = 0; g < c.labels.size(); ++g) {
            EXPECT_EQ(plan.groups[g].label, c.labels[g]);
            EXPECT_DOUBLE_EQ(plan.groups[g].labelEast, c.firstEast[g]);
            EXPECT_DOUBLE_EQ(plan.groups[g].labelNorth, 4.0);  // level with the cave's top
        }
        for (std::size_t i = 0; i < result.stations.size(); ++i) {
            const Position& was = result.stations[i].position;
            const Position& drawn = plan.positions[i];
            if (!plan.loose[i]) {
                EXPECT_EQ(drawn, was) << i;  // the tied cave stays where it was placed
                continue;
            }
            // Beside the tied cave (east 0..12), a gap away, its shape kept.
            EXPECT_GE(drawn.east, 12.0 + kLooseGap) << i;
            EXPECT_LE(drawn.north, 4.0) << i;
            EXPECT_EQ(drawn.up, was.up) << i;
        }
        // Within a group every station moved by the same amount.
        EXPECT_DOUBLE_EQ(plan.positions[4].east - plan.positions[3].east, 2.0);
        EXPECT_DOUBLE_EQ(plan.positions[4].north - plan.positions[3].north, 3.0);
    }
}

TEST(LoosePlan, ACaveTiedTogetherIsDrawnWherePlaced) {
    const CaveResult result = placed({});
    const LoosePlan plan = loosePlan(caveWith({}), result);
    EXPECT_TRUE(plan.groups.empty());
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        EXPECT_EQ(plan.positions[i], result.stations[i].position);
        EXPECT_FALSE(plan.loose[i]);
    }
}

}  // namespace
}  // namespace quavin::cave
