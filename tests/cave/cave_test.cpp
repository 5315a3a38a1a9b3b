// The pure parts of a cave: station names, which sections hang together,
// suggested joins, the Survex project's text and line map, and the readers
// of what Survex writes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "caveconnectivity.h"
#include "cavefixture.h"
#include "stationdirectory.h"
#include "stationnaming.h"
#include "survexoutput.h"
#include "survexproject.h"

namespace quavin::cave {
namespace {

using test::caveSection;
using test::localOrigin;

// The fixture used by several tests below. P03 has three shots, so it has stations 0 to 3, and its
// station 3 carries the typed name "entrance". P04 has two shots, so it has stations 0 to 2.
// Nothing joins the two sections and nothing fixes them, so each test adds what it needs.
Cave twoSections() {
    Cave cave;
    cave.name = "Blue Spring";
    cave.trips = {test::trip(1)};
    cave.sections = {caveSection(1, "P03", {{10, 0, 1, 1}, {10, 90, 1, 2}, {10, 180, 2, 2}}),
                     caveSection(2, "P04", {{5, 270, 2, 3}, {5, 270, 3, 3}})};
    cave.stationNames = {{{1, 3}, "entrance"}};
    return cave;
}

TEST(CaveStationNames, ATypedNameFindsItsStation) {
    const Cave cave = twoSections();
    struct Case {
        std::string typed;
        std::optional<StationRef> found;
    };
    // P04 has two shots, so "P04.3" lies past its last station. Letter case does not matter:
    // "p04.0" and "Entrance" both match. A station part that is not a whole number, or that is
    // negative, finds nothing. So do an unknown survey and a bare survey name.
    const std::vector<Case> cases = {
        {"P03.2", StationRef{1, 2}}, {"p04.0", StationRef{2, 0}}, {"Entrance", StationRef{1, 3}},
        {"P04.2", StationRef{2, 2}}, {"P04.3", std::nullopt},     {"P03.x", std::nullopt},
        {"Q01.0", std::nullopt},     {"P03.-1", std::nullopt},    {"P03", std::nullopt},
    };
    // The directory a command of thousands of stations uses finds the same.
    const StationDirectory directory(cave);
    // The linear search and the directory must agree on every case, including the misses.
    for (const Case& c : cases) {
        EXPECT_EQ(findStation(cave, c.typed), c.found) << c.typed;
        EXPECT_EQ(directory.find(c.typed), c.found) << c.typed;
    }
    // Section 9 does not exist, so both naming paths must give nothing for {9, 1} rather than a
    // made-up name.
    for (const StationRef& ref : {StationRef{1, 3}, StationRef{2, 1}, StationRef{9, 1}}) {
        EXPECT_EQ(directory.name(ref), stationName(cave, ref));
    }
    // A station with a typed name is shown by that name. An unnamed one is shown as survey "."
    // station.
    EXPECT_EQ(stationName(cave, {1, 3}), "entrance");
    EXPECT_EQ(stationName(cave, {2, 1}), "P04.1");
    EXPECT_EQ(stationName(cave, {9, 1}), std::nullopt);
}

TEST(CaveConnectivity, SectionsTiedToNoFixedPointAreListed) {
    Cave cave;
    cave.trips = {test::trip(1)};
    // Five sections of one shot each, all from the same trip. Joins are {id, station, station}.
    for (int64_t id = 1; id <= 5; ++id) {
        cave.sections.push_back(caveSection(id, "S0" + std::to_string(id), {{5, 0, 0, 0}}));
    }
    cave.joins = {{1, {1, 1}, {2, 0}}, {2, {3, 1}, {4, 0}}};

    // No fixed point: the cave hangs from its first section.
    Connectivity links = connectivity(cave);
    // With no fixed point, section 1 is the anchor. Join 1 ties section 2 to it. Join 2 ties 3 and
    // 4 only to each other, so 3, 4 and 5 are listed.
    EXPECT_FALSE(links.hasFixedPoint);
    EXPECT_EQ(links.unconnected, (std::vector<int64_t>{3, 4, 5}));

    // Fixing S04.1 makes the 3–4 pair the tied part. Now 1, 2 and 5 are the unconnected sections.
    cave.fixedPoints = {localOrigin({4, 1})};
    links = connectivity(cave);
    EXPECT_TRUE(links.hasFixedPoint);
    EXPECT_EQ(links.unconnected, (std::vector<int64_t>{1, 2, 5}));
    // group is indexed by the section's position, not its id. group[0] and group[1] are S01 and
    // S02, which are joined. group[4] is S05, which stands alone.
    EXPECT_EQ(links.group[0], links.group[1]);
    EXPECT_NE(links.group[0], links.group[4]);
}

TEST(CaveSuggestedJoins, ASectionStartingNearTheEndOfAnotherIsSuggested) {
    Cave cave;
    cave.trips = {test::trip(1), test::trip(2, 4)};
    CaveSection first = caveSection(1, "A01", {{5, 0, 3, 4}, {5, 0, 4, 5}}, 1, 10, 0);
    // A01's last shot is timed 10:20. This is the moment the later sections' start times are
    // measured from.
    first.section.shots.back().hour = 10;
    first.section.shots.back().minute = 20;  // the end of A01: 10:20, 5.0 m
    cave.sections = {
        first,
        caveSection(2, "B01", {{5, 0, 5.3, 6}}, 1, 10, 30),  // 10 min, 0.3 m: suggested
        caveSection(3, "C01", {{5, 0, 7.0, 7}}, 1, 10, 30),  // 2.0 m deeper
        caveSection(4, "D01", {{5, 0, 5.0, 6}}, 1, 11, 0),   // 40 min later
        caveSection(5, "E01", {{5, 0, 5.0, 6}}, 2, 10, 25),  // another trip
    };
    // Only B01 passes. C01 is 2.0 m off in depth, D01 starts 40 minutes after A01 ends, and E01
    // belongs to another trip.
    std::vector<SuggestedJoin> suggested = suggestedJoins(cave);
    ASSERT_EQ(suggested.size(), 1u);
    // The suggestion runs from A01's end station, 2 after two shots, to B01's first station.
    EXPECT_EQ(suggested[0].from, (StationRef{1, 2}));
    EXPECT_EQ(suggested[0].to, (StationRef{2, 0}));
    EXPECT_NEAR(suggested[0].depthDifference, 0.3, 1e-9);
    EXPECT_NEAR(suggested[0].minutes, 10.0, 1e-9);

    // Once made, it is no longer suggested.
    cave.joins = {{1, {2, 0}, {1, 2}}};
    EXPECT_TRUE(suggestedJoins(cave).empty());
}

// A01 runs 9.80 m north, down to 5 m; B01 starts ten minutes after its end
// at 5.3 m. C01 (another trip) runs from A01.0 to B01.0 and so ties them:
// where it puts B01.0 beside A01.2 the join is suggested; 64 m east of it
// (more than the instrument errs over three legs) it is not; and two
// stations already one point through another section's station are not.
TEST(CaveSuggestedJoins, StationsJoinedThroughOthersOrTooFarApartAreLeftOut) {
    Cave cave;
    cave.trips = {test::trip(1), test::trip(2, 4)};
    CaveSection first = caveSection(1, "A01", {{5, 0, 3, 4}, {5, 0, 4, 5}}, 1, 10, 0);
    first.section.shots.back().hour = 10;
    first.section.shots.back().minute = 20;
    // Each of A01's 5 m shots drops 1 m, so each covers sqrt(25 − 1) ≈ 4.90 m in plan. Two of them
    // make 9.80 m north from A01.0 to A01.2.
    const double north = 2.0 * std::sqrt(24.0);
    // C01 is one shot from depth 3 to 5.3, a 2.3 m drop. Its slope length makes its plan length
    // hypot(east, north), and its heading points east of north by atan2. Its end therefore lies
    // `east` metres east of A01.2 in plan. For east = 0 the length is sqrt(96 + 5.29) ≈ 10.06 m at
    // heading 0.
    const auto tie = [&](double east) {
        const double plan = std::hypot(east, north);
        const double heading = std::atan2(east, north) * 180.0 / std::numbers::pi;
        return caveSection(3, "C01", {{std::hypot(plan, 2.3), heading, 3, 5.3}}, 2, 14, 0);
    };
    const struct {
        const char* what;
        double east;
        bool suggested;
    } cases[] = {{"beside", 0.0, true}, {"0.2 m off", 0.2, true}, {"64 m east", 64.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sections are rebuilt on each pass so that each case gets its own C01 shot.
        cave.sections = {first, caveSection(2, "B01", {{5, 0, 5.3, 6}}, 1, 10, 30), tie(c.east)};
        // C01.0 is A01.0 and C01.1 is B01.0. The survey alone therefore places B01.0 relative to
        // A01.2, through C01.
        cave.joins = {{1, {1, 0}, {3, 0}}, {2, {3, 1}, {2, 0}}};
        const std::vector<SuggestedJoin> suggested = suggestedJoins(cave);
        ASSERT_EQ(suggested.size(), c.suggested ? 1u : 0u);
        if (c.suggested) {
            // Only `to` is checked here. The earlier test already covers the `from` end, A01.2.
            EXPECT_EQ(suggested[0].to, (StationRef{2, 0}));
        }
    }
    // A01.2 = C01.0 and C01.0 = B01.0: A01.2 is B01.0 already.
    cave.sections = {first, caveSection(2, "B01", {{5, 0, 5.3, 6}}, 1, 10, 30),
                     caveSection(3, "C01", {{5, 90, 5, 5}}, 2, 14, 0)};
    // Unlike the cases above, C01 starts at A01.2 itself, so both joins meet at one point.
    cave.joins = {{1, {1, 2}, {3, 0}}, {2, {3, 0}, {2, 0}}};
    EXPECT_TRUE(suggestedJoins(cave).empty());
}

// Splits a text into its lines without their newline characters. The newline that ends the last
// line yields no extra empty line, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The whole line must match exactly; a prefix or a substring does not count.
bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(SurvexProjectText, EveryPartOfTheCaveIsWrittenAndItsLinesMapBack) {
    Cave cave = twoSections();
    cave.trips[0].instrument = "QV-0042";
    // The expected output shows the double quotes inside a name turned into single quotes, and the
    // space in the role "dive lead" turned into an underscore.
    cave.trips[0].team = {{"Ana \"Tiny\" Lima", {"tape", "notes"}}, {"Ben", {"dive lead"}}};
    // The three values after the declination are written as calibrations with their signs
    // reversed: 0.05 becomes tape -0.050, -1.5 becomes compass 1.50, and -0.3 becomes depth 0.300.
    cave.trips[0].calibration = {Calibration::Declination::Auto, 0.0, 0.05, -1.5, -0.3};
    cave.joins = {{7, {2, 0}, {1, 2}}};
    // One fixed point with projected coordinates and a height of 812. The automatic declination
    // line and the *fix line both reuse these three numbers.
    FixedPoint utm = localOrigin({1, 0}, 812.0);
    utm.kind = FixedPoint::Kind::Coordinates;
    utm.epsg = 32633;
    utm.x = 412345.5;
    utm.y = 5234567.25;
    cave.fixedPoints = {utm};

    const SurvexProject project = survexProject(cave);
    const std::vector<std::string> lines = linesOf(project.text);
    for (const char* wanted : {
             "*case preserve",
             "*cs out EPSG:32633",
             "*cs EPSG:32633",
             "*begin P03",
             "*date 2025.03.03",
             "*team \"Ana 'Tiny' Lima\" tape notes",
             "*team \"Ben\" dive_lead",
             "*instrument insts \"QV-0042\"",
             "*declination auto 412345.500 5234567.250 812.000",
             "*calibrate tape -0.050",
             "*calibrate compass 1.50",
             "*calibrate depth 0.300 -1",
             "*equate P04.0 P03.2",
             "*fix P03.0 412345.500 5234567.250 812.000",
             "*entrance P03.0",
             ";   P03.3 is \"entrance\"",
             ";   trip 2025-03-03 (QV-0042): auto",
         }) {
        EXPECT_TRUE(hasLine(lines, wanted)) << wanted << "\n" << project.text;
    }
    EXPECT_FALSE(project.declinationNotSet);
    EXPECT_TRUE(project.unconnected.empty());
    EXPECT_EQ(project.outputEpsg, 32633);
    // The line map must hold exactly one entry per line of the project text.
    ASSERT_EQ(project.lines.size(), lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // projectLine counts lines from 1, hence n + 1.
        const ProjectLine about = projectLine(project, static_cast<int>(n + 1));
        // The *equate line maps to the join's first station, P04.0, which is section 2, station 0.
        if (lines[n].rfind("*equate", 0) == 0) {
            EXPECT_EQ(about.sectionId, 2);
            EXPECT_EQ(about.station, 0);
        }
        // P03's second shot goes from station 1 to station 2. Its data line maps to its
        // from-station, section 1 station 1.
        if (lines[n].rfind("1 2 10.00 90.0", 0) == 0) {
            EXPECT_EQ(about.sectionId, 1);
            EXPECT_EQ(about.station, 1);
        }
    }
    EXPECT_EQ(projectLine(project, 0).sectionId, std::nullopt);
    EXPECT_EQ(projectLine(project, 100000).sectionId, std::nullopt);
}

TEST(SurvexProjectText, DeclinationNotSetAutoWithoutCoordinatesAndDegreesAreTold) {
    struct Case {
        Calibration::Declination kind;
        double degrees;
        std::string line;
        bool notSet;
    };
    const std::vector<Case> cases = {
        {Calibration::Declination::NotSet, 0.0,
         "; declination not set: bearings are magnetic, uncorrected", true},
        {Calibration::Declination::Degrees, 0.0, "*declination 0.00 degrees", false},
        {Calibration::Declination::Degrees, -2.25, "*declination -2.25 degrees", false},
        {Calibration::Declination::Auto, 0.0,
         "; declination auto, not applied: no fixed point has coordinates", true},
    };
    for (const Case& c : cases) {
        Cave cave = twoSections();
        // The join ties P04 to P03, so connectivity plays no part in what this test checks.
        cave.joins = {{1, {2, 0}, {1, 3}}};
        // The only fixed point has local coordinates and none on a map. So an automatic
        // declination has nothing to be worked out at and is left unapplied.
        cave.fixedPoints = {localOrigin({1, 0})};
        cave.trips[0].calibration.declination = c.kind;
        cave.trips[0].calibration.declinationDegrees = c.degrees;
        const SurvexProject project = survexProject(cave);
        EXPECT_TRUE(hasLine(linesOf(project.text), c.line)) << c.line << "\n" << project.text;
        // An explicit 0 degrees counts as set. Only NotSet, and Auto without coordinates, raise
        // the flag.
        EXPECT_EQ(project.declinationNotSet, c.notSet) << c.line;
    }
}

TEST(SurvexProjectText, AnUnconnectedSectionIsFixedAtItsOwnOriginAndFlagged) {
    Cave cave = twoSections();
    // There is no join, so P04 hangs from nothing while P03 is fixed.
    cave.fixedPoints = {localOrigin({1, 0}, -1.0)};
    const SurvexProject project = survexProject(cave);
    EXPECT_EQ(project.unconnected, (std::vector<int64_t>{2}));
    // At the cave's origin, as deep as its gauge read at its first station.
    EXPECT_TRUE(hasLine(linesOf(project.text), "*fix P04.0 0.000 0.000 -2.000")) << project.text;
    // The unconnected section's notice is expected to be the last message.
    ASSERT_FALSE(project.messages.empty());
    EXPECT_EQ(project.messages.back().sectionId, 2);
    EXPECT_EQ(project.messages.back().text,
              "P04 is joined to no fixed point: it is drawn on its own.");
}

TEST(SurvexOutput, TheErrorReportMessagesAndFiguresAreRead) {
    // Each traverse is a block ended by a blank line. The block holds the station chain, joined by
    // " - " or " = ", then the length line, the ratio, and the horizontal and vertical ratios.
    const std::string err =
        "a.4 - a.3 - a.2 = b.0 - a.1 - a.0\n"
        "Original length  40.20m (  4 legs), moved   0.30m ( 0.07m/leg). Error   0.74%\n"
        "0.984141\n"
        "H: 0.842720 V: 1.309307\n"
        "\n"
        "b.0 - b.1\n"
        "Original length   5.00m (  1 legs), moved   0.01m ( 0.01m/leg). Error   0.20%\n"
        "0.1\n"
        "H: 0.2 V: 0.3\n";
    const std::vector<Traverse> traverses = errTraverses(err);
    ASSERT_EQ(traverses.size(), 2u);
    // The " = " in the chain separates stations just as " - " does. b.0 is one of the six
    // stations.
    EXPECT_EQ(traverses[0].stations,
              (std::vector<std::string>{"a.4", "a.3", "a.2", "b.0", "a.1", "a.0"}));
    EXPECT_DOUBLE_EQ(traverses[0].length, 40.20);
    // error is the "moved" distance, 0.30 m. It is not the percentage, which is read separately as
    // 0.74.
    EXPECT_DOUBLE_EQ(traverses[0].error, 0.30);
    EXPECT_DOUBLE_EQ(traverses[0].percent, 0.74);
    EXPECT_DOUBLE_EQ(traverses[0].ratio, 0.984141);
    EXPECT_DOUBLE_EQ(traverses[0].horizontalRatio, 0.842720);
    EXPECT_DOUBLE_EQ(traverses[0].verticalRatio, 1.309307);
    EXPECT_DOUBLE_EQ(traverses[1].percent, 0.20);

    const std::string output =
        "cave.svx:3:12: error: Expecting numeric field, found \"x\"\n"
        " 0 1 10 0 0 x\n"
        "cave.svx:6: warning: Station \"b.3\" referred to just once\n"
        "other.svx:2: warning: not ours\n"
        "cave.svx:7: info: Declination: 4.8° @ 2025-03-03\n"
        "Survey contains 3 survey stations, joined by 2 legs.\n"
        "There are 12 loops.\n"
        "Total length of survey legs =   10.00m (  10.00m adjusted)\n"
        "Total plan length of survey legs =    9.95m\n"
        "cave.svx:9: warning: Suspicious compass reading\n"
        " 0 1 10 400 0 1\n"
        "        ^~~\n"
        "   2 1-nodes.\n"
        "CPU time used  0.00s\n"
        "There were 1 warning(s).\n";
    const std::vector<CavernMessage> messages = cavernMessages(output, "cave.svx");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].line, 3);
    EXPECT_EQ(messages[0].severity, CaveMessage::Severity::Error);
    EXPECT_EQ(messages[0].text, "Expecting numeric field, found \"x\"");
    EXPECT_EQ(messages[1].line, 6);
    EXPECT_EQ(messages[2].severity, CaveMessage::Severity::Info);

    const CavernFigures figures = cavernFigures(output);
    EXPECT_EQ(figures.loops, 12u);
    EXPECT_EQ(figures.totalLength, 10.0);
    EXPECT_EQ(figures.planLength, 9.95);
    EXPECT_EQ(figures.summary.find("CPU"), std::string::npos);
    // The summary keeps the survey totals and the 1-nodes line. It leaves out the messages, the
    // CPU time and the warning count.
    EXPECT_EQ(figures.summary,
              "Survey contains 3 survey stations, joined by 2 legs.\n"
              "There are 12 loops.\n"
              "Total length of survey legs =   10.00m (  10.00m adjusted)\n"
              "Total plan length of survey legs =    9.95m\n"
              "   2 1-nodes.\n");

    // Only a NODE line with three coordinates and a bracketed name is read. The LINE record and
    // the NODE with two numbers are skipped.
    const auto nodes = dump3dStations(
        "NODE 10.45 9.52 -0.93 [b.0] UNDERGROUND EXPORTED\nLINE 1 2 3 [a]\nNODE 1 2 [bad]\n");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes.at("b.0"), (Position{10.45, 9.52, -0.93}));
}

}  // namespace
}  // namespace quavin::cave
