// A cave placed without Survex (cavern missing): the figures are the
// survey's own, loops are left open with the misclosure our own traverse
// finds, and automatic declination, which only Survex computes, is said to be
// not applied, on the result and on the printed map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "cavefixture.h"
#include "cavepdf.h"
#include "caveprocessor.h"
#include "shellrun.h"
#include "survexengine.h"
#include "surveyexport.h"
#include "syntheticcave.h"

namespace quavin::cave {
namespace {

using test::caveSection;

SurvexTools noSurvex() {
    SurvexTools tools;
    tools.cavern = "/nonexistent/cavern";
    tools.extend = "/nonexistent/extend";
    tools.dump3d = "/nonexistent/dump3d";
    return tools;
}

// A ring of 20 m legs, 2 m down and up again, that would close exactly but
// for its last, level leg read 20.6 m for 20 m: it overshoots its start by
// 0.6 m in 120.6 m of survey. Automatic declination, fixed in UTM.
Cave openRing() {
    Cave cave;
    cave.name = "Ring";
    Calibration automatic;
    automatic.declination = Calibration::Declination::Auto;
    cave.trips = {test::trip(1)};
    cave.trips[0].calibration = automatic;
    cave.sections = {
        caveSection(1, "P01", {{20, 0, 0, 1}, {20, 0, 1, 2}, {20, 90, 2, 2}, {20, 180, 2, 1}}),
        caveSection(2, "P02", {{20, 180, 1, 0}, {20.6, 270, 0, 0}})};
    cave.joins = {{1, {2, 0}, {1, 4}}, {2, {2, 2}, {1, 0}}};
    FixedPoint gps;
    gps.station = {1, 0};
    gps.kind = FixedPoint::Kind::Coordinates;
    gps.epsg = 32633;
    gps.x = 450000.0;
    gps.y = 5100000.0;
    gps.z = 1000.0;
    cave.fixedPoints = {gps};
    return cave;
}

// The sum of the cave's measured legs (tape offsets are not used here).
double measuredLength(const Cave& cave, double* horizontal) {
    double length = 0.0;
    *horizontal = 0.0;
    for (const CaveSection& section : cave.sections) {
        for (const Shot& shot : section.section.shots) {
            if (!isLeg(shot)) continue;
            const double rise = shot.depthOut - shot.depthIn;
            length += shot.length;
            *horizontal += std::sqrt(shot.length * shot.length - rise * rise);
        }
    }
    return length;
}

TEST(WithoutSurvex, LengthsAreTheLegsOwnAndLoopsAreLeftOpenWithTheirMisclosure) {
    const struct {
        const char* name;
        Cave cave;
        std::size_t loops;
    } cases[] = {
        {"ring", openRing(), 1},
        {"generated", test::syntheticCave({.sections = 60, .shots = 600, .loops = 20, .seed = 3}),
         20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CaveResult result = quavin::test::processWithSurvex(c.cave, noSurvex());
        ASSERT_FALSE(result.closedBySurvex);
        double horizontal = 0.0;
        const double length = measuredLength(c.cave, &horizontal);
        EXPECT_NEAR(result.summary.totalLength, length, 0.005);
        EXPECT_NEAR(result.summary.horizontalLength, horizontal, 0.005);
        EXPECT_TRUE(result.summary.loopsOpen);
        EXPECT_EQ(result.summary.loops, c.loops);
        ASSERT_EQ(result.loops.size(), c.loops) << "every loop's misclosure is found";
        EXPECT_EQ(result.summary.loopsUnmeasured, 0u);
        EXPECT_GT(result.summary.worstMisclosure, 0.0);
        EXPECT_EQ(result.summary.worstMisclosure, result.loops.front().percent);
        for (const Loop& loop : result.loops) {
            EXPECT_GT(loop.error, 0.0);
            EXPECT_GE(loop.stations.size(), 3u);
            EXPECT_EQ(loop.stations.front(), loop.stations.back()) << "a closed ring";
        }
        // Each leg runs its own horizontal length along the profile.
        for (const ResultLeg& leg : result.legs) {
            const Shot& shot = [&]() -> const Shot& {
                for (const CaveSection& s : c.cave.sections) {
                    if (s.sectionId == leg.sectionId)
                        return s.section.shots[static_cast<std::size_t>(leg.shot)];
                }
                static const Shot none;
                return none;
            }();
            const double rise = shot.depthOut - shot.depthIn;
            const ProfileEnds ends = legProfile(result, leg);
            EXPECT_NEAR(std::abs(ends.to - ends.from),
                        std::sqrt(shot.length * shot.length - rise * rise), 0.005);
        }
    }
}

TEST(WithoutSurvex, TheRingMissesItsStartByWhatItsLegsSay) {
    const CaveResult result = quavin::test::processWithSurvex(openRing(), noSurvex());
    ASSERT_EQ(result.loops.size(), 1u);
    const Loop& loop = result.loops.front();
    EXPECT_NEAR(loop.error, 0.6, 0.001);
    EXPECT_NEAR(loop.length, 120.6, 0.001);
    EXPECT_NEAR(loop.percent, 0.6 / 120.6 * 100.0, 0.001);
    EXPECT_EQ(loop.stations.size(), 7u);  // six legs round, back to the first station
}

TEST(WithoutSurvex, AutomaticDeclinationIsSaidToBeNotApplied) {
    const Cave cave = openRing();
    const CaveResult result = quavin::test::processWithSurvex(cave, noSurvex());
    EXPECT_TRUE(result.declinationNotApplied);
    bool said = false;
    for (const CaveMessage& m : result.messages)
        said = said || m.text == kDeclinationNotAppliedText;
    EXPECT_TRUE(said);
    // The first leg, read 0 degrees, stays on magnetic north.
    EXPECT_NEAR(result.stations[1].position.east, result.stations[0].position.east, 1e-9);
    // The title block as pdftotext reads it (the map's text is in an embedded font).
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("survexless-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << caveMapPdf(cave, result, MapScale::OneTo500);
    const test::ShellRun text = test::shell("pdftotext '" + file.string() + "' -");
    std::filesystem::remove(file);
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Declination automatic, not applied"), std::string::npos)
        << text.output;
    EXPECT_EQ(text.output.find("IGRF"), std::string::npos);
}

}  // namespace
}  // namespace quavin::cave
