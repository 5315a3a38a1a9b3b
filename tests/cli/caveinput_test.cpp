// What a caver gives `quavin cave` checked where it comes in, through the
// real tool on a real library: coordinate systems PROJ does not know, numbers
// no instrument gives, names Therion cannot take, and fixed points that
// disagree with the survey between them; a processing that places stations
// where no survey could is a failure, never a map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cavetoolfixture.h"
#include "library.h"
#include "shotbuilder.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

bool haveCavern() {
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

// One section "P01" of two 10 m legs due north, level at 1 m depth: P01.2 is
// 20 m north of P01.0; and "P02", two 5 m legs east, joined to nothing.
class CaveInputTest : public test::CaveToolTest {
protected:
    void SetUp() override {
        makeFolder("quavin-cave-input");
        std::vector<Section> sections(2);
        sections[0].name = "P01";
        sections[0].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 10, 0, 0);
        sections[0].shots = {test::leg(10, 0, 1, 1), test::leg(10, 0, 1, 1)};
        sections[1].name = "P02";
        sections[1].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 11, 0, 0);
        sections[1].shots = {test::leg(5, 900, 1, 1), test::leg(5, 900, 1, 1)};
        importSections(sections);
        ASSERT_EQ(cave({"new", "Pit"}).exitCode, 0);
        ASSERT_EQ(cave({"add", "Pit", "--all"}).exitCode, 0);
    }
};

TEST_F(CaveInputTest, ImplausibleInputIsRefusedWithItsReasonAndLeavesTheCaveAsItWas) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"fix", "Pit", "P01.0", "--epsg", "99999", "--at", "500000,5000000,100"},
         1,
         "EPSG:99999 is not a coordinate system PROJ knows"},
        // 2^32 + 32633 and 2^32 + 1 once wrapped round to EPSG:32633 and EPSG:1.
        {{"fix", "Pit", "P01.0", "--epsg", "4294999929", "--at", "500000,5000000,100"},
         2,
         "--epsg: not an EPSG code"},
        {{"fix", "Pit", "P01.0", "--epsg", "4294967297", "--at", "500000,5000000,100"},
         2,
         "--epsg: not an EPSG code"},
        {{"fix", "Pit", "P01.0", "--epsg", "32633", "--at", "1e20,5000000,100"},
         1,
         "is outside the area where EPSG:32633"},
        {{"fix", "Pit", "P01.0", "--epsg", "32633", "--at", "500000,5000000,1e6"},
         1,
         "The altitude 1e+06 m is beyond any cave on earth"},
        {{"fix", "Pit", "P01.0", "--altitude", "1e20"}, 1, "The altitude 1e+20 m"},
        {{"fix", "Pit", "P01.0", "--at", "1e20,0,0"}, 1, "A local easting 1e+20 m"},
        {{"fix", "Pit", "P01.0", "--at", "0,inf,0"}, 2, "--at: not a number"},
        {{"calibrate", "Pit", "--declination", "720"}, 1, "The declination 720 degrees"},
        {{"calibrate", "Pit", "--tape", "1e20"}, 1, "The tape offset 1e+20 m"},
        {{"calibrate", "Pit", "--compass", "-181"}, 1, "The compass offset -181 degrees"},
        {{"calibrate", "Pit", "--depth", "1e300"}, 1, "The depth offset 1e+300 m"},
        {{"trip", "Pit", "1", "--member", "Ann Bee / Cee Dee:tape"},
         1,
         "A team member's name cannot hold \"/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const test::ToolRun run = cave(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const test::ToolRun show = cave({"show", "Pit"});
    EXPECT_NE(show.out.find("0 fixed points"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("declination not set, tape 0.00 m, compass 0.00 degrees, depth 0.00"),
              std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("no team"), std::string::npos) << show.out;
}

TEST_F(CaveInputTest, ValuesAtTheEdgeOfWhatIsPlausibleAreTaken) {
    const std::vector<std::vector<std::string>> accepted = {
        {"calibrate", "Pit", "--declination", "-180", "--tape", "10", "--compass", "180", "--depth",
         "-1000"},
        {"trip", "Pit", "1", "--member", "José van der Berg:tape", "--member", "Ann O'Bee"},
        {"fix", "Pit", "P01.0", "--epsg", "EPSG:32633", "--at", "500000,5000000,-400"},
    };
    for (const auto& args : accepted) {
        const test::ToolRun run = cave(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    }
}

TEST_F(CaveInputTest, ALocalOriginAndCoordinatesAreNotMixedInOneCave) {
    ASSERT_EQ(cave({"fix", "Pit", "P01.0", "--altitude", "800"}).exitCode, 0);
    const test::ToolRun epsg =
        cave({"fix", "Pit", "P01.2", "--epsg", "32633", "--at", "500000,5000020,800"});
    EXPECT_EQ(epsg.exitCode, 1);
    EXPECT_NE(epsg.err.find("either in a coordinate system or on a local grid"), std::string::npos)
        << epsg.err;
    ASSERT_EQ(cave({"fix", "Pit", "P01.0", "--remove"}).exitCode, 0);
    ASSERT_EQ(
        cave({"fix", "Pit", "P01.2", "--epsg", "32633", "--at", "500000,5000020,800"}).exitCode, 0);
    const test::ToolRun local = cave({"fix", "Pit", "P01.0", "--altitude", "800"});
    EXPECT_EQ(local.exitCode, 1);
    EXPECT_NE(local.err.find("fixed in EPSG:32633 already"), std::string::npos) << local.err;
}

// P01.2 is 20 m north of P01.0 by the survey: a second fix 0.3 m off that is
// within what a survey misses by (1 m + 2 %), one 3 m off is reported with
// its size wherever the cave is looked at.
TEST_F(CaveInputTest, TwoFixesThatDisagreeWithTheSurveyBetweenThemAreReportedWithTheMisfit) {
    ASSERT_EQ(
        cave({"fix", "Pit", "P01.0", "--epsg", "32633", "--at", "500000,5000000,800"}).exitCode, 0);
    const test::ToolRun close =
        cave({"fix", "Pit", "P01.2", "--epsg", "32633", "--at", "500000,5000020.3,800"});
    EXPECT_EQ(close.exitCode, 0) << close.err;
    EXPECT_EQ(close.out.find("disagree"), std::string::npos) << close.out;
    ASSERT_EQ(cave({"fix", "Pit", "P01.2", "--remove"}).exitCode, 0);

    const test::ToolRun far =
        cave({"fix", "Pit", "P01.2", "--epsg", "32633", "--at", "500000,5000023,800"});
    EXPECT_EQ(far.exitCode, 0) << far.err;
    const std::string misfit = "fixed points P01.0 and P01.2 disagree by 3.00 m";
    EXPECT_NE(far.out.find("warning: " + misfit), std::string::npos) << far.out;
    EXPECT_NE(far.out.find("20.0 m of survey between them"), std::string::npos) << far.out;
    const test::ToolRun show = cave({"show", "Pit"});
    EXPECT_NE(show.out.find("Warning: " + misfit), std::string::npos) << show.out;
    if (!haveCavern()) GTEST_SKIP() << "cavern (survex) is not installed";
    const test::ToolRun process = cave({"process", "Pit"});
    EXPECT_EQ(process.exitCode, 0) << process.err;
    EXPECT_NE(process.out.find(misfit), std::string::npos) << process.out;
}

// Fixes 1,000 km apart on 20 m of survey (30 m in the cave): cavern stretches the legs to join
// them, which no survey can mean. The tool says so and exits 1, with no map.
TEST_F(CaveInputTest, AProcessingThatPutsStationsAbsurdlyFarIsAFailureNotAMap) {
    if (!haveCavern()) GTEST_SKIP() << "cavern (survex) is not installed";
    ASSERT_EQ(
        cave({"fix", "Pit", "P01.0", "--epsg", "32633", "--at", "500000,5000000,800"}).exitCode, 0);
    ASSERT_EQ(
        cave({"fix", "Pit", "P01.2", "--epsg", "32633", "--at", "500000,6000000,800"}).exitCode, 0);
    const test::ToolRun process = cave({"process", "Pit"});
    EXPECT_EQ(process.exitCode, 1) << process.out;
    EXPECT_NE(process.err.find("cavern put P01.1 500.0 km from the fixed points, more than 10 "
                               "times the cave's 30.0 m of survey"),
              std::string::npos)
        << process.err;
    const fs::path map = folder_ / "pit.pdf";
    const test::ToolRun pdf = cave({"export", "Pit", "--format", "pdf", "--output", map.string()});
    EXPECT_EQ(pdf.exitCode, 1);
    EXPECT_NE(pdf.err.find("no map of Pit: cavern put"), std::string::npos) << pdf.err;
    EXPECT_FALSE(fs::exists(map));
}

// Several joins are made together or not at all: a refused pair is named by
// its place (the file's line, or the pair's number) and nothing is joined.
TEST_F(CaveInputTest, SeveralJoinsAreMadeTogetherOrNotAtAll) {
    int files = 0;
    const auto joinFile = [&](const std::string& text) {
        const fs::path path = folder_ / std::to_string(++files) / "joins.txt";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> refused = {
        {{"join", "Pit", "--from", joinFile("P02.0 P01.2\n\nP02.2 P09.1\n")},
         1,
         "joins.txt line 3: There is no station P09.1 in Pit"},
        {{"join", "Pit", "--from", joinFile("P02.0 P01.2\n# the same again\np02.0 p01.2\n")},
         1,
         "joins.txt line 3: P02.0 is already joined to P01.2."},
        {{"join", "Pit", "--from", joinFile("P02.0 P01.2\nP02.2 P01.0 P01.1\n")},
         1,
         "joins.txt line 2: expected two stations"},
        {{"join", "Pit", "--from", joinFile("P02.0 P01.2\nP01.1 P01.1\n")},
         1,
         "joins.txt line 2: A station cannot be joined to itself (P01.1)."},
        {{"join", "Pit", "P02.0", "P01.2", "P02.2", "P01.9"},
         1,
         "pair 2 (P02.2 P01.9): There is no station P01.9"},
        {{"join", "Pit", "P02.0", "P01.2", "P02.2"}, 2, "P02.2 has no station to join"},
        {{"join", "Pit", "--from", (folder_ / "missing.txt").string()}, 1, "Cannot read"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.says);
        const test::ToolRun run = cave(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.exitCode == 1) {
            EXPECT_NE(run.err.find("othing was joined"), std::string::npos) << run.err;
        }
        EXPECT_NE(cave({"show", "Pit"}).out.find(", 0 joins,"), std::string::npos);
    }

    const test::ToolRun pairs = cave({"join", "Pit", "P02.0", "P01.2", "P02.2", "P01.1"});
    EXPECT_EQ(pairs.exitCode, 0) << pairs.err;
    EXPECT_EQ(pairs.out, "Joined: P02.0 is P01.2.\nJoined: P02.2 is P01.1.\n");
    ASSERT_EQ(cave({"join", "Pit", "P02.0", "P01.2", "--remove"}).exitCode, 0);
    ASSERT_EQ(cave({"join", "Pit", "P02.2", "P01.1", "--remove"}).exitCode, 0);
    const test::ToolRun file =
        cave({"join", "Pit", "--from", joinFile("# a loop\nP02.0 P01.2\n\n\"P02.2\"\tP01.0\r\n")});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_NE(cave({"show", "Pit"}).out.find(", 2 joins,"), std::string::npos);
}

}  // namespace
}  // namespace quavin
