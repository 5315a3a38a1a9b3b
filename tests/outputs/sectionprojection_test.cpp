// The section view's layout: station positions checked against cavern reading
// the Survex export of the same survey, and the hand-worked cases cavern cannot
// judge (walls, shots without a run, the summary, scale lengths).
#include "sectionprojection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "dmpformat.h"
#include "samplesurvey.h"
#include "shellrun.h"
#include "shotbuilder.h"
#include "survexexport.h"
#include "surveyexport.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::installed;
using test::leg;
using test::shell;
using test::ShellRun;

// One station as dump3d prints it, in cavern's east, north, up order.
struct Position {
    double east, north, up;
};

// Station name -> position, from cavern's .3d as dump3d lists it.
std::map<std::string, Position> cavernStations(const fs::path& file3d) {
    // Runs dump3d and keys each NODE line's three coordinates by the name in brackets. A name seen
    // twice keeps its last position.
    const ShellRun dump = shell("dump3d '" + file3d.string() + "'");
    EXPECT_EQ(dump.status, 0) << dump.output;
    std::map<std::string, Position> stations;
    const std::regex node(R"(NODE (\S+) (\S+) (\S+) \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dump.output.begin(), dump.output.end(), node);
         it != std::sregex_iterator(); ++it) {
        stations[(*it)[4]] =
            Position{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
    }
    return stations;
}

// Applies std::tolower to each byte, so the survey name can match the station names dump3d
// printed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<Section> sampleFixture() {
    std::ifstream in(std::string(QUAVIN_FIXTURES) + "/survey-sample-v5.dmp", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return decodeSections(parseDmp(text.str()), 2026);
}

// Every surveyed station of every section, compared with cavern's position of
// the station of the same name (cavern's z is up, ours depth is down).
void expectSameAsCavern(const SectionList& list, const std::string& tag) {
    // The pid and the tag keep each call's folder apart. The folder is removed once the .3d file
    // has been read.
    const fs::path dir =
        fs::temp_directory_path() / ("quavin-projection-" + std::to_string(::getpid()) + tag);
    fs::create_directories(dir);
    std::ofstream(dir / "view.svx", std::ios::binary) << survexText(list);
    const ShellRun cavern = shell("cd '" + dir.string() + "' && cavern view.svx");
    ASSERT_EQ(cavern.status, 0) << cavern.output;
    // Any warning fails the check, so the export must read cleanly as well as place its stations.
    ASSERT_EQ(cavern.output.find("warning"), std::string::npos) << cavern.output;
    const auto stations = cavernStations(dir / "view.3d");
    fs::remove_all(dir);

    const std::vector<std::string> names = surveyNames(list);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const SectionProjection projection = projectSection(list.sections[i]);
        for (const ProjectedStation& s : projection.stations) {
            // A station that was not surveyed, such as the far end of a closing shot with no
            // length, has no counterpart in cavern.
            if (!s.surveyed) continue;
            const std::string name = lower(names[i]) + "." + std::to_string(s.number);
            const auto at = stations.find(name);
            ASSERT_NE(at, stations.end()) << name;
            // dump3d prints centimetres, so a 1 cm agreement allows its rounding.
            EXPECT_NEAR(s.east, at->second.east, 0.01) << name;
            EXPECT_NEAR(s.north, at->second.north, 0.01) << name;
            // Depth grows downward while cavern's z grows upward, so a depth of 3 m must read as
            // up = -3.
            EXPECT_NEAR(s.depth, -at->second.up, 0.01) << name;
            ++compared;
        }
    }
    // Each cavern station must have been matched exactly once. A station that cavern has but the
    // view never draws makes the counts differ.
    EXPECT_EQ(compared, stations.size()) << "cavern has stations the view does not draw";
}

TEST(SectionProjectionCavern, EveryStationOfTheSampleSurveyWhereCavernPutsIt) {
    if (!installed("cavern") || !installed("dump3d")) {
        GTEST_SKIP() << "cavern and dump3d (Debian package survex) are not installed";
    }
    const SectionList fixture{sampleFixture()};
    ASSERT_FALSE(fixture.sections.empty());
    expectSameAsCavern(fixture, "-fixture");

    // A longer survey, with turns all round the compass, passage dimensions
    // and EOC shots.
    expectSameAsCavern(SectionList{sampleSurvey(12, 40, 4711)}, "-long");
}

TEST(SectionProjectionCavern, HeadingsOutsideOneTurnAndVerticalShotsToo) {
    if (!installed("cavern") || !installed("dump3d")) {
        GTEST_SKIP() << "cavern and dump3d (Debian package survex) are not installed";
    }
    Section section;
    section.name = "V01";
    const auto shot = [](double length, int64_t heading, double in, double out) {
        Shot s;
        s.length = length;
        s.headingOut = heading;
        s.depthIn = in;
        s.depthOut = out;
        return s;
    };
    // Headings -900 and 4500 lie outside 0 to 3599, and 3599 is just short of a turn. The second
    // shot's 4 m drop on a 4 m tape is vertical.
    section.shots = {shot(5.0, -900, 3.0, 3.0), shot(4.0, 4500, 3.0, 7.0),
                     shot(6.0, 3599, 7.0, 7.0), shot(2.5, 1800, 7.0, 5.5)};
    // This EOC shot has a 2.5 m length, so it is a leg and is compared like the others.
    section.shots.back().typeShot = TypeShot::EOC;
    expectSameAsCavern(SectionList{{section}}, "-turns");
}

TEST(SectionProjection, StationsFollowTheLegsAlongTheLineAndDownTheDepths) {
    Section section;
    section.shots = {leg(10.0, 900, 2.0, 2.0), leg(5.0, 0, 2.0, 5.0), leg(3.0, 1800, 5.0, 8.0)};
    const SectionProjection p = projectSection(section);
    ASSERT_EQ(p.stations.size(), 4u);
    ASSERT_EQ(p.legs.size(), 3u);
    struct Expected {
        double east, north, depth, along;
    };
    // Trace: heading 900 goes 10 m east; 5 m with a 3 m drop runs 4 north (along 14); 3 m with a 3
    // m drop is vertical, so only the depth changes, to 8.
    const Expected expected[] = {{0, 0, 2, 0}, {10, 0, 2, 10}, {10, 4, 5, 14}, {10, 4, 8, 14}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.stations[i].east, expected[i].east, 1e-9) << i;
        EXPECT_NEAR(p.stations[i].north, expected[i].north, 1e-9) << i;
        EXPECT_DOUBLE_EQ(p.stations[i].depth, expected[i].depth) << i;
        EXPECT_NEAR(p.stations[i].along, expected[i].along, 1e-9) << i;
        EXPECT_EQ(p.stations[i].number, static_cast<int>(i));
    }
    // The plan box spans east 0..10 by north 0..4. The profile box spans along 0..14 by depth
    // 2..8.
    EXPECT_NEAR(p.planBox.width(), 10.0, 1e-9);
    EXPECT_NEAR(p.planBox.height(), 4.0, 1e-9);
    EXPECT_NEAR(p.profileBox.width(), 14.0, 1e-9);
    EXPECT_NEAR(p.profileBox.height(), 6.0, 1e-9);
}

TEST(SectionProjection, ADepthChangeLargerThanTheTapeHasNoRunButKeepsItsDepth) {
    Section section;
    // 1 m of tape with a 2 m drop has no run. The next 2 m shot then starts from the origin and
    // reaches north 2, not NaN.
    section.shots = {leg(1.0, 450, 3.0, 5.0), leg(2.0, 0, 5.0, 5.0)};
    const SectionProjection p = projectSection(section);
    EXPECT_DOUBLE_EQ(p.stations[1].east, 0.0);
    EXPECT_DOUBLE_EQ(p.stations[1].along, 0.0);
    EXPECT_DOUBLE_EQ(p.stations[1].depth, 5.0);
    EXPECT_FALSE(std::isnan(p.stations[2].north));
    EXPECT_DOUBLE_EQ(p.stations[2].north, 2.0);
}

TEST(SectionProjection, AClosingShotWithoutLengthIsNoStation) {
    Section section;
    // The zero-length EOC shot adds station 2, but that station is not surveyed and gets no leg.
    section.shots = {leg(4.0, 0, 1.0, 1.0), leg(0.0, 0, 1.0, 1.0)};
    section.shots[1].typeShot = TypeShot::EOC;
    const SectionProjection p = projectSection(section);
    ASSERT_EQ(p.stations.size(), 3u);
    EXPECT_TRUE(p.stations[1].surveyed);
    EXPECT_FALSE(p.stations[2].surveyed);
    ASSERT_EQ(p.legs.size(), 1u);
    EXPECT_EQ(p.legs[0].to, 1u);
    // It is the section's end mark, at the last station surveyed.
    EXPECT_EQ(p.endStation, std::optional<std::size_t>(1));
    EXPECT_TRUE(p.walls.empty());

    // A passage measured with the end mark is the last station's: a high roof
    // there is drawn and fitted like any other.
    section.shots[1].up = 30.0;
    section.shots[1].down = 0.5;
    const SectionProjection measured = projectSection(section);
    ASSERT_EQ(measured.walls.size(), 1u);
    EXPECT_EQ(measured.walls[0].station, 1u);
    // Walls are measured from depth 1: a 30 m roof reaches 1 - 30 and a 0.5 m floor reaches 1.5.
    // Both widen the profile box.
    EXPECT_DOUBLE_EQ(measured.profileBox.minY, 1.0 - 30.0);
    EXPECT_DOUBLE_EQ(measured.profileBox.maxY, 1.5);
    section.shots[1].up = section.shots[1].down = 0.0;

    // An EOC shot that was measured is a leg like any other; a section ended
    // by an end byte has no end mark.
    section.shots[1].length = 2.0;
    EXPECT_FALSE(projectSection(section).endStation.has_value());
    section.shots[1].typeShot = TypeShot::STD;
    EXPECT_FALSE(projectSection(section).endStation.has_value());
}

TEST(SectionProjection, WallsAcrossTheShotsHeadingAndOnlyWhereMeasured) {
    Section section;
    Shot east = leg(10.0, 900, 4.0, 4.0);  // heading east: left is north
    east.left = 1.0;
    east.right = 2.0;
    east.up = 0.5;
    east.down = 1.5;
    Shot north = leg(10.0, 0, 4.0, 4.0);     // no dimensions measured
    Shot south = leg(10.0, 1800, 4.0, 4.0);  // heading south: left is east
    south.left = 3.0;
    section.shots = {east, north, south};
    const SectionProjection p = projectSection(section);
    // The north shot measured no dimensions, so only the first and third shots give walls. Each
    // wall sits at its shot's starting station.
    ASSERT_EQ(p.walls.size(), 2u);

    const ProjectedWall& a = p.walls[0];
    EXPECT_EQ(a.station, 0u);
    EXPECT_NEAR(a.leftEast, 0.0, 1e-9);
    EXPECT_NEAR(a.leftNorth, 1.0, 1e-9);
    EXPECT_NEAR(a.rightEast, 0.0, 1e-9);
    EXPECT_NEAR(a.rightNorth, -2.0, 1e-9);
    // The roof is depth 4 minus up 0.5 = 3.5, and the floor is 4 plus down 1.5 = 5.5.
    EXPECT_DOUBLE_EQ(a.roofDepth, 3.5);
    EXPECT_DOUBLE_EQ(a.floorDepth, 5.5);

    const ProjectedWall& b = p.walls[1];
    EXPECT_EQ(b.station, 2u);
    EXPECT_NEAR(b.leftEast, p.stations[2].east + 3.0, 1e-9);
    EXPECT_NEAR(b.leftNorth, p.stations[2].north, 1e-9);
    // The walls widen the boxes the view fits.
    EXPECT_NEAR(p.planBox.minY, -2.0, 1e-9);
    EXPECT_NEAR(p.profileBox.maxY, 5.5, 1e-9);
}

TEST(SectionProjection, SummaryOfLengthsAndDepths) {
    Section section;
    section.shots = {leg(5.0, 0, 10.0, 13.0), leg(2.0, 900, 13.0, 11.0), leg(0.0, 0, 11.0, 11.0)};
    section.shots[2].typeShot = TypeShot::EOC;
    const SectionSummary s = summarizeSection(section, projectSection(section));
    EXPECT_EQ(s.shots, 2u);  // the end mark is no shot measured
    EXPECT_DOUBLE_EQ(s.totalLength, 7.0);
    // The first shot gives sqrt(25 - 9) = 4. The second shot's 2 m drop on a 2 m tape is vertical.
    // The zero-length EOC shot adds nothing to any total.
    EXPECT_NEAR(s.horizontalLength, 4.0, 1e-9);  // 4 + 0 (vertical) + nothing
    EXPECT_DOUBLE_EQ(s.minDepth, 10.0);
    EXPECT_DOUBLE_EQ(s.maxDepth, 13.0);
}

TEST(SectionProjection, NoShotsNoStations) {
    const SectionProjection p = projectSection(Section{});
    EXPECT_TRUE(p.stations.empty());
    // With no stations the box stays empty, and its width reads as 0.
    EXPECT_TRUE(p.planBox.empty);
    EXPECT_EQ(p.planBox.width(), 0.0);
}

TEST(RoundLength, OneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        double limit, expected;
    } cases[] = {{1.0, 1.0},     {1.9, 1.0},   {2.0, 2.0},   {4.99, 2.0}, {5.0, 5.0},
                 {9.99, 5.0},    {10.0, 10.0}, {37.0, 20.0}, {0.3, 0.2},  {0.07, 0.05},
                 {1234.0, 1000}, {0.0, 0.0},   {-3.0, 0.0},  {NAN, 0.0},  {INFINITY, 0.0}};
    // Each result is the largest 1, 2 or 5 times a power of ten not above the limit: 37 gives 20
    // and 0.07 gives 0.05. Zero, negative, NaN and infinite limits give 0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundLength(c.limit), c.expected) << c.limit;
}

}  // namespace
}  // namespace quavin
