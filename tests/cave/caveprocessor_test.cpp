// Processing caves with the real cavern, extend and dump3d: joined sections
// share their station, a loop's misclosure is the one cavern writes, a
// section tied to nothing is drawn and flagged, declination auto / degrees /
// not set turn the plan as they should, a diving trip's depth offset moves it
// below its water surface, cavern's warnings name their station, and without
// Survex the cave is still drawn, from our own projection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>

#include "cavefixture.h"
#include "caveprocessor.h"
#include "survexengine.h"
#include "survexproject.h"
#include "syntheticcave.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using test::caveSection;
using test::localOrigin;

bool haveCavern() {
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

#define REQUIRE_SURVEX() \
    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed"

const ResultStation& station(const CaveResult& result, const std::string& name) {
    for (const ResultStation& s : result.stations) {
        if (s.name == name) return s;
    }
    static const ResultStation none;
    ADD_FAILURE() << "no station " << name;
    return none;
}

bool hasMessage(const CaveResult& result, const std::string& part) {
    for (const CaveMessage& m : result.messages) {
        if (m.text.find(part) != std::string::npos) return true;
    }
    return false;
}

// A square of 10 m legs at depth 1 whose last leg is 10.2 m: it misses its
// start by 0.2 m. P02 starts at P01.2 and ends on P01.0.
Cave squareLoop() {
    Cave cave;
    cave.name = "Square";
    cave.trips = {test::trip(1)};
    cave.sections = {caveSection(1, "P01", {{10, 0, 1, 1}, {10, 90, 1, 1}}),
                     caveSection(2, "P02", {{10, 180, 1, 1}, {10.2, 270, 1, 1}})};
    cave.joins = {{1, {2, 0}, {1, 2}}, {2, {2, 2}, {1, 0}}};
    cave.fixedPoints = {localOrigin({1, 0}, -1.0)};
    return cave;
}

// cavern run by hand on the project: its .err file, as it wrote it.
std::string cavernErrFile(const Cave& cave) {
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-cavern-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "by-hand.svx") << survexProject(cave).text;
    const std::string command =
        "cd '" + folder.string() + "' && cavern by-hand.svx >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(folder / "by-hand.err").rdbuf();
    fs::remove_all(folder);
    return text.str();
}

double numberAfter(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(CaveProcessing, ALoopsMisclosureIsTheOneCavernWrites) {
    REQUIRE_SURVEX();
    const Cave cave = squareLoop();
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    ASSERT_EQ(result.loops.size(), 1u);
    const Loop& loop = result.loops.front();
    EXPECT_DOUBLE_EQ(loop.error, 0.20);
    EXPECT_DOUBLE_EQ(loop.percent, 0.50);
    EXPECT_DOUBLE_EQ(loop.length, 40.20);
    const std::string err = cavernErrFile(cave);
    EXPECT_EQ(loop.stations.size(), 5u) << err;
    EXPECT_DOUBLE_EQ(numberAfter(err, "moved"), loop.error) << err;
    EXPECT_DOUBLE_EQ(numberAfter(err, "Error"), loop.percent) << err;

    EXPECT_EQ(result.summary.loops, 1u);
    EXPECT_DOUBLE_EQ(result.summary.worstMisclosure, 0.50);
    EXPECT_DOUBLE_EQ(result.summary.totalLength, 40.20);
    EXPECT_NE(result.cavernSummary.find("There is 1 loop."), std::string::npos)
        << result.cavernSummary;
    EXPECT_TRUE(result.unconnectedSections.empty());
    EXPECT_TRUE(result.declinationNotSet);
}

// Three loops off one entrance, built to close within 0.02 m, 0.6 m and
// 0.1 m of 40 m: cavern lists them in its own order; they come out worst
// first, and the worst sets the summary's figure.
TEST(CaveProcessing, LoopsComeOutWorstFirst) {
    REQUIRE_SURVEX();
    Cave cave;
    cave.name = "Three loops";
    cave.trips = {test::trip(1)};
    const double lastLeg[] = {10.02, 10.6, 10.1};
    const int heading[] = {0, 120, 240};
    for (int k = 0; k < 3; ++k) {
        const int h = heading[k];
        cave.sections.push_back(caveSection(k + 1, "L" + std::to_string(k + 1),
                                            {{10, double(h), 1, 1},
                                             {10, double((h + 90) % 360), 1, 1},
                                             {10, double((h + 180) % 360), 1, 1},
                                             {lastLeg[k], double((h + 270) % 360), 1, 1}}));
        cave.joins.push_back({2 * k + 1, {k + 1, 4}, {k + 1, 0}});
        if (k > 0) cave.joins.push_back({2 * k + 2, {k + 1, 0}, {1, 0}});
    }
    cave.fixedPoints = {localOrigin({1, 0}, -1.0)};
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    ASSERT_EQ(result.loops.size(), 3u);
    std::vector<double> errors;
    for (const Loop& loop : result.loops) errors.push_back(loop.error);
    EXPECT_EQ(errors, (std::vector<double>{0.60, 0.10, 0.02}));
    EXPECT_DOUBLE_EQ(result.summary.worstMisclosure, result.loops.front().percent);
    EXPECT_NEAR(result.summary.worstMisclosure, 0.6 / 40.6 * 100, 0.01);
}

TEST(CaveProcessing, JoinedStationsAreOnePoint) {
    REQUIRE_SURVEX();
    const CaveResult result = quavin::test::processWithSurvex(squareLoop());
    ASSERT_TRUE(result.closedBySurvex);
    EXPECT_EQ(result.stations.size(), 4u);  // 6 section stations, 2 joined pairs
    const ResultStation& corner = station(result, "P01.2");
    EXPECT_EQ(corner.refs, (std::vector<StationRef>{{1, 2}, {2, 0}}));
    const ResultStation& start = station(result, "P01.0");
    EXPECT_TRUE(start.fixed);
    EXPECT_TRUE(start.entrance);
    EXPECT_EQ(start.position, (Position{0.0, 0.0, -1.0}));
    EXPECT_EQ(result.legs.size(), 4u);
    // The misclosure is spread: the corner is no longer exactly 10 m east and north.
    EXPECT_NEAR(corner.position.east, 10.0, 0.1);
    EXPECT_NEAR(corner.position.north, 10.0, 0.1);
}

TEST(CaveProcessing, ASectionTiedToNothingIsDrawnOnItsOwnAndFlagged) {
    REQUIRE_SURVEX();
    Cave cave = squareLoop();
    cave.sections.push_back(caveSection(5, "P05", {{4, 45, 2.5, 3}}));
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    EXPECT_EQ(result.unconnectedSections, (std::vector<int64_t>{5}));
    bool warned = false;
    for (const CaveMessage& m : result.messages) {
        warned = warned || (m.severity == CaveMessage::Severity::Warning && m.sectionId == 5);
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(station(result, "P05.0").position, (Position{0.0, 0.0, -2.5}));
    EXPECT_NEAR(station(result, "P05.1").position.up, -3.0, 0.005);
}

// One 10 m leg due north (magnetic) from a fixed P01.0.
Cave northLeg(Calibration calibration, std::optional<int> epsg) {
    Cave cave;
    cave.trips = {test::trip(1)};
    cave.trips[0].calibration = calibration;
    cave.sections = {caveSection(1, "P01", {{10, 0, 0, 0}})};
    FixedPoint fix = localOrigin({1, 0});
    if (epsg) {
        fix.kind = FixedPoint::Kind::Coordinates;
        fix.epsg = *epsg;
        fix.x = 412345.0;
        fix.y = 5234567.0;
        fix.z = 800.0;
    }
    cave.fixedPoints = {fix};
    return cave;
}

// The plan turns by the automatic declination less the grid convergence,
// both worked out once for the cave and kept in the result.
double autoTurnDegrees(const CaveResult& result) {
    if (result.automaticDeclinations.empty()) {
        ADD_FAILURE() << "no automatic declination was worked out";
        return 0.0;
    }
    return result.automaticDeclinations.begin()->second - result.gridConvergence.value_or(0.0);
}

TEST(CaveProcessing, DeclinationAutoDegreesAndNotSetTurnThePlanAsTheySay) {
    REQUIRE_SURVEX();
    using D = Calibration::Declination;
    const CaveResult notSet = quavin::test::processWithSurvex(northLeg({D::NotSet}, std::nullopt));
    const CaveResult zero =
        quavin::test::processWithSurvex(northLeg({D::Degrees, 0.0}, std::nullopt));
    const CaveResult ten =
        quavin::test::processWithSurvex(northLeg({D::Degrees, 10.0}, std::nullopt));
    const CaveResult automatic = quavin::test::processWithSurvex(northLeg({D::Auto}, 32633));
    const CaveResult autoNoSystem =
        quavin::test::processWithSurvex(northLeg({D::Auto}, std::nullopt));
    for (const CaveResult* r : {&notSet, &zero, &ten, &automatic, &autoNoSystem}) {
        ASSERT_TRUE(r->closedBySurvex);
    }
    EXPECT_TRUE(notSet.declinationNotSet);
    EXPECT_FALSE(zero.declinationNotSet);  // 0 was given: it is set
    EXPECT_FALSE(ten.declinationNotSet);
    EXPECT_FALSE(automatic.declinationNotSet);
    EXPECT_TRUE(autoNoSystem.declinationNotSet);
    EXPECT_TRUE(hasMessage(autoNoSystem, "needs a fixed point with coordinates"));

    EXPECT_NEAR(station(notSet, "P01.1").position.east, 0.0, 0.005);
    EXPECT_NEAR(station(zero, "P01.1").position.east, 0.0, 0.005);
    EXPECT_NEAR(station(ten, "P01.1").position.east, 10.0 * std::sin(10.0 * std::numbers::pi / 180),
                0.005);
    const double turn = autoTurnDegrees(automatic);
    EXPECT_GT(std::abs(turn), 0.5);  // central Europe, 2025: some degrees east
    const Position& fix = station(automatic, "P01.0").position;
    const Position& end = station(automatic, "P01.1").position;
    EXPECT_EQ(fix, (Position{412345.0, 5234567.0, 800.0}));
    EXPECT_NEAR(end.east - fix.east, 10.0 * std::sin(turn * std::numbers::pi / 180), 0.03);
}

TEST(CaveProcessing, ADivingTripsDepthOffsetPlacesItBelowItsWaterSurface) {
    REQUIRE_SURVEX();
    struct Case {
        double offset;
        double surfaceStationUp;
        double endUp;
    };
    // The gauge read 0.3 m at the surface: an offset of -0.3 m puts that station at depth 0.
    for (const Case& c : {Case{0.0, -0.3, -5.3}, Case{-0.3, 0.0, -5.0}}) {
        Cave cave;
        cave.trips = {test::trip(1)};
        cave.trips[0].calibration.depthOffset = c.offset;
        cave.sections = {caveSection(1, "D01", {{10, 0, 0.3, 5.3}})};
        FixedPoint surface = localOrigin({1, 0}, 0.0);
        surface.kind = FixedPoint::Kind::WaterSurface;
        cave.fixedPoints = {surface};
        const CaveResult result = quavin::test::processWithSurvex(cave);
        ASSERT_TRUE(result.closedBySurvex);
        EXPECT_NEAR(station(result, "D01.0").position.up, c.surfaceStationUp, 0.005) << c.offset;
        EXPECT_NEAR(station(result, "D01.1").position.up, c.endUp, 0.005) << c.offset;
        EXPECT_FALSE(station(result, "D01.0").entrance);
    }
}

TEST(CaveProcessing, CavernsWarningsAndErrorsNameWhatTheyConcern) {
    REQUIRE_SURVEX();
    Cave cave;
    cave.trips = {test::trip(1)};
    cave.sections = {caveSection(1, "P01", {{10, 0, 0, 0}, {1, 90, 0, 3}})};
    cave.fixedPoints = {localOrigin({1, 0})};
    cave.stationNames = {{{1, 1}, "duck"}};
    CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    bool found = false;
    for (const CaveMessage& m : result.messages) {
        if (m.text.find("Tape reading is less than change in depth") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(m.severity, CaveMessage::Severity::Warning);
        EXPECT_EQ(m.sectionId, 1);
        EXPECT_EQ(m.station, "duck");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(station(result, "duck").refs, (std::vector<StationRef>{{1, 1}}));

    // A coordinate system PROJ does not know: the fix is left out with an
    // error naming it, the cave still drawn.
    cave.fixedPoints[0].kind = FixedPoint::Kind::Coordinates;
    cave.fixedPoints[0].epsg = 1;
    result = quavin::test::processWithSurvex(cave);
    EXPECT_TRUE(hasMessage(result, "A fixed point in EPSG:1 cannot be converted"));
    EXPECT_NEAR(station(result, "duck").position.north - station(result, "P01.0").position.north,
                10.0, 0.005);
}

TEST(CaveProcessing, WithoutSurvexTheCaveIsDrawnFromOurOwnProjection) {
    REQUIRE_SURVEX();  // to compare with
    Cave cave = squareLoop();
    cave.joins.pop_back();  // no loop: both ways must agree to the centimetre
    cave.trips[0].calibration = {Calibration::Declination::Degrees, 7.5, 0.12, 1.5, 0.0};
    cave.sections.push_back(caveSection(3, "P03", {{6, 30, 1, 4}, {3, 300, 4, 2}}));
    cave.joins.push_back({3, {3, 0}, {2, 1}});
    cave.sections.push_back(caveSection(4, "P04", {{4, 45, 2.5, 3}}));  // unconnected

    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    const CaveResult own = quavin::test::processWithSurvex(cave, none);
    const CaveResult survex = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(survex.closedBySurvex);
    EXPECT_FALSE(own.closedBySurvex);
    EXPECT_TRUE(hasMessage(own, kNoSurvexText));
    EXPECT_EQ(own.unconnectedSections, (std::vector<int64_t>{4}));
    ASSERT_EQ(own.stations.size(), survex.stations.size());
    for (std::size_t i = 0; i < own.stations.size(); ++i) {
        const Position& a = own.stations[i].position;
        const Position& b = survex.stations[i].position;
        EXPECT_NEAR(a.east, b.east, 0.01) << own.stations[i].name;
        EXPECT_NEAR(a.north, b.north, 0.01) << own.stations[i].name;
        EXPECT_NEAR(a.up, b.up, 0.01) << own.stations[i].name;
    }
    EXPECT_NEAR(own.summary.verticalRange, survex.summary.verticalRange, 0.01);
    EXPECT_TRUE(own.loops.empty());
    // The extended profile: P01's first leg runs its 10 m and the tape offset along.
    EXPECT_NEAR(std::abs(station(survex, "P01.1").profileX - station(survex, "P01.0").profileX),
                10.12, 0.01);
}

TEST(CaveProcessing, AnEmptyCaveSaysSoAndRunsNothing) {
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    const CaveResult result = quavin::test::processWithSurvex(Cave{}, none);
    EXPECT_TRUE(result.stations.empty());
    EXPECT_FALSE(result.closedBySurvex);
    EXPECT_TRUE(hasMessage(result, "The cave has no sections yet"));
}

TEST(CaveProcessing, TheSyntheticCaveIsTheSameEveryTimeAndClosesItsLoops) {
    REQUIRE_SURVEX();
    const test::SyntheticCaveSize size{20, 200, 3, 7};
    const Cave cave = test::syntheticCave(size);
    EXPECT_EQ(cave, test::syntheticCave(size));
    EXPECT_EQ(cave.sections.size(), 20u);
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex);
    EXPECT_EQ(result.summary.loops, 3u);
    EXPECT_TRUE(result.unconnectedSections.empty());
    ASSERT_FALSE(result.loops.empty());
    // A few centimetres per leg: small misclosures, worst first.
    EXPECT_LT(result.summary.worstMisclosure, 2.0);
    EXPECT_EQ(result.summary.worstMisclosure, result.loops.front().percent);
    for (const CaveMessage& m : result.messages) {
        EXPECT_NE(m.severity, CaveMessage::Severity::Error) << m.text;
    }
}

}  // namespace
}  // namespace quavin::cave

namespace quavin::cave {
namespace {

// A program that takes its time and does nothing else: it leaves
// PROGRAM.started once it runs, then execs, so that killing the script kills
// the sleep.
std::string slowProgram(const fs::path& folder) {
    const fs::path path = folder / "slow-tool";
    std::ofstream(path) << "#!/bin/sh\n: > \"$0.started\"\nexec sleep 30\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Waits (up to a minute, for a loaded machine) until the file exists.
bool appears(const fs::path& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

// Closing the window while Survex runs must not wait for Survex: a stop kills
// the program running, whichever step it is, and says so.
TEST(CaveProcessing, AStopKillsTheProgramRunningAndSaysSo) {
    const fs::path folder =
        fs::temp_directory_path() / ("caveprocessor-stop-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string slow = slowProgram(folder);
    SurvexTools slowCavern;
    slowCavern.cavern = slow;
    slowCavern.stoppedBy = "by you (Stop)";
    SurvexTools slowExtend;
    slowExtend.extend = slow;
    slowExtend.profileByExtend = true;
    slowExtend.stoppedBy = "by you (Stop)";
    struct Case {
        const char* step;
        SurvexTools tools;
        bool needsSurvex;
    };
    for (const Case& c : {Case{"cavern", slowCavern, false}, Case{"extend", slowExtend, true}}) {
        if (c.needsSurvex && !haveCavern()) continue;
        const fs::path started = slow + ".started";
        fs::remove(started);
        CaveResult result;
        std::atomic<bool> returned{false};
        std::jthread worker([&](std::stop_token stop) {
            result = quavin::test::processWithSurvex(squareLoop(), c.tools, stop);
            returned = true;
        });
        ASSERT_TRUE(appears(started)) << c.step << " never ran";
        ASSERT_FALSE(returned) << c.step << " did not wait for the slow program";
        const auto asked = std::chrono::steady_clock::now();
        worker.request_stop();
        worker.join();
        const auto took = std::chrono::steady_clock::now() - asked;
        // Far less than the program's 30 s: it was killed, not waited for
        // (how fast a stop is, the cancel benchmark measures).
        EXPECT_LT(took, std::chrono::seconds(10)) << c.step;
        EXPECT_FALSE(result.closedBySurvex) << c.step;
        EXPECT_TRUE(hasMessage(result, "processing was stopped by you (Stop) before Survex"))
            << c.step;
        EXPECT_TRUE(result.survexFailure.empty()) << result.survexFailure;
        // Still drawn: every station has its place from our own projection.
        EXPECT_NEAR(station(result, "P01.1").position.north, 10.0, 0.01) << c.step;
    }
    fs::remove_all(folder);
}

// What an outside program prints is never trusted whole: a dump3d that
// writes "nan" places nothing (the cave is drawn from its own shots, the
// failure said); a cavern that fails with one endless line is quoted in a
// few hundred bytes; one that prints without end is stopped and said so.
TEST(CaveProcessing, WhatAProgramPrintsIsCheckedAndQuotedInBoundedLength) {
    if (!haveCavern()) GTEST_SKIP() << "cavern (survex) is not installed";
    const fs::path folder =
        fs::temp_directory_path() / ("caveprocessor-output-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto script = [&](const std::string& name, const std::string& body) {
        const fs::path path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    SurvexTools nanDump;
    nanDump.dump3d = script("nan-dump3d", "dump3d \"$@\" | sed 's/^NODE [^ ]*/NODE nan/'");
    nanDump.extendedProfile = false;
    const CaveResult nan = processCave(squareLoop(), nanDump);
    EXPECT_FALSE(nan.closedBySurvex);
    EXPECT_NE(nan.survexFailure.find("could not be read (dump3d)"), std::string::npos)
        << nan.survexFailure;
    for (const ResultStation& s : nan.stations) {
        EXPECT_TRUE(std::isfinite(s.position.east) && std::isfinite(s.position.north)) << s.name;
    }

    SurvexTools longLine;
    longLine.cavern = script("long-cavern", "head -c 1000000 /dev/zero | tr '\\0' x; exit 1");
    const CaveResult refused = processCave(squareLoop(), longLine);
    EXPECT_LT(refused.survexFailure.size(), 400u);
    EXPECT_NE(refused.survexFailure.find("more bytes)"), std::string::npos)
        << refused.survexFailure.substr(0, 400);

    SurvexTools endless;
    endless.cavern = script("endless-cavern", "exec yes 'Solving 2544 simultaneous equations'");
    endless.maxOutputBytes = 1 << 20;
    const CaveResult stopped = processCave(squareLoop(), endless);
    EXPECT_EQ(stopped.survexFailure.rfind("cavern was stopped by this program for printing more "
                                          "than 1048576 bytes (its last line: Solving",
                                          0),
              0u)
        << stopped.survexFailure;
    EXPECT_NEAR(station(stopped, "P01.1").position.north, 10.0, 0.01);
    fs::remove_all(folder);
}

// A cavern still solving when a caller's time limit runs out was stopped by
// that limit: the failure says so and quotes its last line, never that
// cavern refused the cave. (Without a limit, the default, it is waited for.)
TEST(CaveProcessing, AProgramPastItsTimeLimitIsSaidStoppedByItNeverRefused) {
    const fs::path folder =
        fs::temp_directory_path() / ("caveprocessor-limit-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path solving = folder / "solving-cavern";
    std::ofstream(solving) << "#!/bin/sh\necho 'Solving 2544 simultaneous equations...'\n"
                              "exec sleep 30\n";
    fs::permissions(solving, fs::perms::owner_all);
    SurvexTools tools;
    tools.cavern = solving.string();
    tools.timeoutMs = 300;
    const CaveResult result = processCave(squareLoop(), tools);
    EXPECT_FALSE(result.closedBySurvex);
    EXPECT_EQ(result.survexFailure,
              "cavern was stopped by the time limit of 1 s while still working (its last line: "
              "Solving 2544 simultaneous equations...)");
    EXPECT_FALSE(hasMessage(result, "refused"));
    EXPECT_NEAR(station(result, "P01.1").position.north, 10.0, 0.01);
    EXPECT_EQ(SurvexTools{}.timeoutMs, 0) << "processing ends by no silent limit";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quavin::cave
