// Our own extended profile: its rules on small networks whose every place
// along the profile is worked out by hand, and the same caves through the
// real cavern and extend, leg by leg (skipped without Survex).
#include "extendedprofile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cavefixture.h"
#include "caveprocessor.h"
#include "gridnetwork.h"
#include "ringcave.h"
#include "shellrun.h"
#include "survexoutput.h"
#include "survexproject.h"
#include "syntheticcave.h"

namespace quavin::cave {
namespace {

// A network drawn by hand: stations at (east, north, up), legs by section.
struct Network {
    std::vector<ResultStation> stations;
    std::vector<ResultLeg> legs;

    std::size_t station(double east, double north, double up, bool entrance = false) {
        ResultStation s;
        s.name = "s" + std::to_string(stations.size());
        s.position = {east, north, up};
        s.entrance = entrance;
        stations.push_back(s);
        return stations.size() - 1;
    }
    void leg(std::size_t from, std::size_t to, int64_t section) {
        legs.push_back({from, to, section, static_cast<int>(legs.size()), std::nullopt});
    }
};

void expectEnds(const ExtendedProfile& profile, const std::vector<ProfileEnds>& expected) {
    ASSERT_EQ(profile.legs.size(), expected.size());
    for (std::size_t l = 0; l < expected.size(); ++l) {
        EXPECT_NEAR(profile.legs[l].from, expected[l].from, 1e-9) << "leg " << l;
        EXPECT_NEAR(profile.legs[l].to, expected[l].to, 1e-9) << "leg " << l;
    }
}

// Every leg runs to the right of where the walk reached it, at its horizontal
// length (a 3-4-5 leg runs 5 m whatever its rise); a leg walked from its
// to-station is drawn from right to left of its own ends.
TEST(ExtendedProfile, LegsRunRightFromTheEntranceAtTheirHorizontalLength) {
    Network n;
    const auto a = n.station(0, 0, 0);
    const auto b = n.station(3, 4, -7);  // 5 m across, 7 m down
    const auto c = n.station(3, 10, -7, true);
    const auto d = n.station(3, 10, -20);  // straight down: no run
    n.leg(a, b, 1);
    n.leg(b, c, 1);
    n.leg(c, d, 2);
    const ExtendedProfile profile = extendedProfile(n.stations, n.legs);
    // From the entrance c: back along section 1, down section 2.
    expectEnds(profile, {{11, 6}, {6, 0}, {0, 0}});
    EXPECT_EQ(profile.stationX, (std::vector<double>{11, 6, 0, 0}));
    EXPECT_EQ(profile.breaks, 0u);
    EXPECT_EQ(profile.parts, 1u);
}

// Without an entrance the walk starts at the highest dead end, as extend does:
// here the end of the side passage, not the passage's first station.
TEST(ExtendedProfile, WithoutAnEntranceItStartsAtTheHighestDeadEnd) {
    Network n;
    const auto a = n.station(0, 0, -10);
    const auto b = n.station(10, 0, -10);
    const auto c = n.station(20, 0, -12);
    const auto side = n.station(10, 5, -2);
    n.leg(a, b, 1);
    n.leg(b, c, 1);
    n.leg(b, side, 2);
    const ExtendedProfile profile = extendedProfile(n.stations, n.legs);
    EXPECT_EQ(profile.stationX, (std::vector<double>{15, 5, 15, 0}));
}

// A loop: section 1 runs a square, section 2 closes it from its third corner
// back to the second. extend keeps to the section it came by, so at the
// second corner the walk goes on along section 1 even though section 2's leg
// is tried first there; section 2 is then walked backwards from the third
// corner and reaches the second corner again: drawn twice, the loop broken.
TEST(ExtendedProfile, TheWalkKeepsToItsSectionAndBreaksALoopWhereItComesBack) {
    Network n;
    const auto s0 = n.station(0, 0, 0, true);
    const auto s1 = n.station(10, 0, -1);
    const auto s2 = n.station(10, 10, -2);
    const auto s3 = n.station(0, 10, -3);
    n.leg(s0, s1, 1);  // leg 0
    n.leg(s1, s2, 1);  // leg 1
    n.leg(s2, s3, 1);  // leg 2
    n.leg(s3, s1, 2);  // leg 3, 14.14 m
    const double diagonal = std::hypot(10.0, 10.0);
    const ExtendedProfile profile = extendedProfile(n.stations, n.legs, {3, 0, 1, 2});
    expectEnds(profile, {{0, 10}, {10, 20}, {20, 30}, {30, 30 + diagonal}});
    EXPECT_EQ(profile.stationX[s1], 10);  // where it was first drawn
    EXPECT_EQ(profile.breaks, 1u);
}

// Parts that no leg joins are drawn one after the other, each from its own
// start, a gap between them; extend draws only the first.
TEST(ExtendedProfile, UnconnectedPartsFollowOneAnother) {
    Network n;
    const auto a = n.station(0, 0, 0);
    const auto b = n.station(20, 0, -1);
    const auto c = n.station(500, 0, -30);
    const auto d = n.station(500, 8, -31, true);
    n.leg(a, b, 1);
    n.leg(c, d, 2);
    const ExtendedProfile profile = extendedProfile(n.stations, n.legs);
    EXPECT_EQ(profile.parts, 2u);
    // The part with the entrance first, from d.
    expectEnds(profile, {{8 + kProfilePartGap, 28 + kProfilePartGap}, {8, 0}});
}

// A profile that cannot be made says why and gives no legs at zero.
TEST(ExtendedProfile, AStationWithoutAPositionOrALegWithoutAStationIsAnError) {
    struct Case {
        const char* name;
        double east;
        std::size_t to;
        const char* says;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c :
         {Case{"nan", nan, 1, "s1 has no position"}, Case{"inf", inf, 1, "s1 has no position"},
          Case{"missing station", 1.0, 7, "names a station the cave lacks"}}) {
        Network n;
        n.station(0, 0, 0, true);
        n.station(c.east, 0, 0);
        n.leg(0, c.to, 1);
        try {
            extendedProfile(n.stations, n.legs);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ProfileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// extend walks the cave by recursion, one call per leg of the way: a long
// passage ends it. Ours walks any length.
TEST(ExtendedProfile, APassageOf300000LegsIsWalkedToItsEnd) {
    Network n;
    constexpr int kLegs = 300000;
    n.stations.reserve(kLegs + 1);
    n.station(0, 0, 0, true);
    for (int i = 1; i <= kLegs; ++i) {
        n.station(0.5 * i, 0, 0);
        n.leg(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(i), 1 + i / 100);
    }
    const ExtendedProfile profile = extendedProfile(n.stations, n.legs);
    EXPECT_NEAR(profile.stationX.back(), 0.5 * kLegs, 1e-6);
}

// --- against the real extend ----------------------------------------------

#define REQUIRE_SURVEX()                                                                        \
    if (!test::installed("cavern") || !test::installed("extend") || !test::installed("dump3d")) \
    GTEST_SKIP() << "Survex (cavern, extend, dump3d) is not installed"

using Key = std::tuple<long long, long long, long long>;

Key keyOf(const Position& p) {
    return {std::llround(p.east * 100.0), std::llround(p.north * 100.0),
            std::llround(p.up * 100.0)};
}

// The order extend tries the legs in: the reverse of the order cavern wrote
// them to its .3d file (extend keeps them in a list it adds to at the front).
// Cavern's order is its own; no other program can know it.
std::vector<std::size_t> extendsOrder(const Cave& cave, const CaveResult& result) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-profile-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "cave.svx") << survexProject(cave).text;
    const test::ShellRun dump =
        test::shell("cd " + folder.string() + " && cavern cave.svx >/dev/null && dump3d cave.3d");
    fs::remove_all(folder);
    EXPECT_EQ(dump.status, 0) << dump.output.substr(0, 2000);
    std::map<Key, std::size_t> stationAt;
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        stationAt.emplace(keyOf(result.stations[i].position), i);
    }
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> legsBetween;
    for (std::size_t l = result.legs.size(); l-- > 0;) {
        legsBetween[std::minmax(result.legs[l].from, result.legs[l].to)].push_back(l);
    }
    std::vector<std::size_t> written;
    for (const Dump3dLine& line : dump3dLines(dump.output)) {
        const auto a = stationAt.find(keyOf(line.from));
        const auto b = stationAt.find(keyOf(line.to));
        if (a == stationAt.end() || b == stationAt.end()) continue;
        auto& between = legsBetween[std::minmax(a->second, b->second)];
        if (between.empty()) continue;
        written.push_back(between.back());
        between.pop_back();
    }
    EXPECT_EQ(written.size(), result.legs.size());
    return {written.rbegin(), written.rend()};
}

std::string legName(const CaveResult& result, const ResultLeg& leg) {
    return result.stations[leg.from].name + " - " + result.stations[leg.to].name;
}

// Each leg's run (its to-end less its from-end along the profile) and rise as
// extend drew them and as ours does, to 1 cm: dump3d writes centimetres.
void expectExtendsRuns(const CaveResult& byExtend, const std::vector<ProfileEnds>& ours,
                       const std::string& cave) {
    ASSERT_EQ(byExtend.legs.size(), ours.size());
    int differ = 0;
    for (std::size_t l = 0; l < ours.size(); ++l) {
        const ResultLeg& leg = byExtend.legs[l];
        ASSERT_TRUE(leg.profile) << cave << ": extend did not draw " << legName(byExtend, leg);
        const double extendRun = leg.profile->to - leg.profile->from;
        const double ourRun = ours[l].to - ours[l].from;
        if (std::abs(extendRun - ourRun) > 0.011 && ++differ <= 5) {
            ADD_FAILURE() << cave << ": " << legName(byExtend, leg) << " runs " << ourRun
                          << " m, extend " << extendRun << " m";
        }
    }
    EXPECT_EQ(differ, 0) << cave;
}

struct SurvexCase {
    const char* name;
    Cave cave;
    std::size_t loops;  // independent loops: the walk breaks each once
};

std::vector<SurvexCase> survexCases() {
    Cave sump = test::ringCaveOf(test::ringCave({.misread = false, .noiseSeed = 11}));
    return {
        {"branches", test::syntheticCave({.sections = 30, .shots = 300, .loops = 0, .seed = 3}), 0},
        {"several sections and loops",
         test::syntheticCave({.sections = 40, .shots = 400, .loops = 8, .seed = 5}), 8},
        {"ring of three loops", sump, 3},
        // 15 cells, each a loop; its fix is no entrance: the walk starts at its highest station.
        {"grid of 5 x 3 cells", test::gridNetwork({.seed = 2}).cave, 15},
    };
}

SurvexTools byExtend() {
    SurvexTools tools;
    tools.profileByExtend = true;
    return tools;
}

// Given the legs in the order extend reads them, ours breaks every loop where
// extend does and draws every leg where extend does.
TEST(ExtendedProfileAgainstExtend, EveryLegRunsAndRisesAsExtendDrawsIt) {
    REQUIRE_SURVEX();
    for (const SurvexCase& c : survexCases()) {
        const CaveResult result = processCave(c.cave, byExtend());
        ASSERT_TRUE(result.closedBySurvex) << c.name << ": " << result.survexFailure;
        for (const CaveMessage& m : result.messages) {
            EXPECT_EQ(m.text.find("program's own"), std::string::npos) << c.name << ": " << m.text;
        }
        const ExtendedProfile ours =
            extendedProfile(result.stations, result.legs, extendsOrder(c.cave, result));
        expectExtendsRuns(result, ours.legs, c.name);
        EXPECT_EQ(ours.breaks, c.loops) << c.name;
    }
}

// Processing draws our own profile unless asked for extend's: where the cave
// has no loop the two agree whatever order the legs come in; where it has,
// ours breaks each loop once and draws every leg at its horizontal length.
TEST(ExtendedProfileAgainstExtend, ProcessingDrawsOurOwnProfileByDefault) {
    REQUIRE_SURVEX();
    for (const SurvexCase& c : survexCases()) {
        const CaveResult ours = processCave(c.cave);
        ASSERT_TRUE(ours.closedBySurvex) << c.name;
        EXPECT_TRUE(ours.survexFailure.empty()) << c.name << ": " << ours.survexFailure;
        EXPECT_EQ(implausibleProfile(ours), std::nullopt) << c.name;
        std::size_t drawnTwice = 0;
        std::map<std::size_t, std::set<long long>> places;
        for (const ResultLeg& leg : ours.legs) {
            places[leg.from].insert(std::llround(leg.profile->from * 1000));
            places[leg.to].insert(std::llround(leg.profile->to * 1000));
        }
        for (const auto& [station, at] : places) drawnTwice += at.size() - 1;
        EXPECT_EQ(drawnTwice, c.loops) << c.name;
        if (c.loops == 0) {
            std::vector<ProfileEnds> ends;
            for (const ResultLeg& leg : ours.legs) ends.push_back(*leg.profile);
            expectExtendsRuns(processCave(c.cave, byExtend()), ends, c.name);
        }
    }
}

// extend's profile is checked before it is drawn: where it did not finish
// (here: a program that prints a line and fails), the profile is the program's
// own and the result says why; never legs at zero.
TEST(ExtendedProfileAgainstExtend, AnExtendThatFailsLeavesOurOwnProfileAndSaysWhy) {
    REQUIRE_SURVEX();
    const SurvexCase c = survexCases().front();
    SurvexTools tools = byExtend();
    tools.extend = "false";
    const CaveResult result = processCave(c.cave, tools);
    ASSERT_TRUE(result.closedBySurvex);
    EXPECT_EQ(implausibleProfile(result), std::nullopt);
    bool said = false;
    for (const CaveMessage& m : result.messages) {
        said = said || m.text.find(
                           "The extended profile is the program's own: extend did not "
                           "finish") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

// A dump3d that writes "nan" for numbers (from_chars reads it as a number):
// in the plan, the station is not placed and processing says its results
// could not be read; in extend's profile, no leg is drawn at it and the
// profile is our own. No number that is not finite is ever drawn.
TEST(ExtendedProfileAgainstExtend, ANumberThatIsNotFiniteIsNoNumber) {
    REQUIRE_SURVEX();
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-nan-dump3d-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path program = folder / "nan-dump3d";
    std::ofstream(program)
        << "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  *extended*) dump3d \"$1\" | sed 's/^\\(NODE\\|LINE\\|MOVE\\) [^ ]*/\\1 nan/' ;;\n"
           "  *) dump3d \"$1\" | sed '0,/^NODE /s/^NODE [^ ]*/NODE nan/' ;;\n"
           "esac\n";
    fs::permissions(program, fs::perms::owner_all);
    const Cave cave = survexCases().front().cave;
    SurvexTools tools = byExtend();
    tools.dump3d = program.string();
    const CaveResult plan = processCave(cave, tools);
    EXPECT_NE(plan.survexFailure.find("could not be read (dump3d)"), std::string::npos)
        << plan.survexFailure;

    // Only extend's profile written with "nan".
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"$1\" in\n"
                              "  *extended*) dump3d \"$1\" | sed 's/^\\(NODE\\|LINE\\|MOVE\\) "
                              "[^ ]*/\\1 nan/' ;;\n"
                              "  *) exec dump3d \"$1\" ;;\n"
                              "esac\n";
    const CaveResult profile = processCave(cave, tools);
    fs::remove_all(folder);
    ASSERT_TRUE(profile.closedBySurvex) << profile.survexFailure;
    EXPECT_EQ(implausibleProfile(profile), std::nullopt);
    bool said = false;
    for (const CaveMessage& m : profile.messages) {
        said =
            said || m.text.find("The extended profile is the program's own") != std::string::npos;
    }
    EXPECT_TRUE(said);
}

}  // namespace
}  // namespace quavin::cave
