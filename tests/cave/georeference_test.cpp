// The cave's one coordinate system and its depths, on caves of known
// geometry: a fix typed in another system is converted into the cave's by
// PROJ (no false misfit, the Compass project writes UTM figures); a GPS's
// latitude/longitude puts the cave in its UTM zone; a coordinate fix or an
// altitude never changes a diver's depths (the gauge's, with the trip's
// offset); Compass and cavern read crafted names as names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>

#include "cavecompass.h"
#include "cavegeoreference.h"
#include "caveplausibility.h"
#include "caveprocessor.h"
#include "coordinatesystem.h"
#include "exportfixture.h"
#include "positions.h"
#include "shellrun.h"
#include "stationdepth.h"
#include "survexproject.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using test::caveSection;
using test::leg;

// 47.25 N 13.8 E: in UTM 33N and in Austria's EPSG:31255 (MGI / Austria GK Central).
constexpr double kLatitude = 47.25;
constexpr double kLongitude = 13.8;

FixedPoint fixIn(StationRef station, int epsg, double x, double y, double z,
                 FixedPoint::Kind kind = FixedPoint::Kind::Coordinates) {
    FixedPoint point;
    point.id = station.sectionId * 100 + station.station;
    point.station = station;
    point.kind = kind;
    point.epsg = epsg;
    point.x = x;
    point.y = y;
    point.z = z;
    return point;
}

// 200 m due grid north then 100 m due grid east, 5 m down, surveyed with the
// declination typed as the grid convergence at the fix: the survey runs along
// the grid, so its far end is where a hand computation puts it.
Cave gridCave(double convergence) {
    Calibration c;
    c.declination = Calibration::Declination::Degrees;
    c.declinationDegrees = convergence;
    Cave cave;
    cave.name = "Two systems";
    cave.trips = {test::trip(1, 5, c)};
    cave.sections = {caveSection(1, "A", 1, {leg(200.0, 0, 0.0, 0.0), leg(100.0, 900, 0.0, 0.0)})};
    return cave;
}

TEST(OneSystem, AFixInAnotherSystemIsConvertedAndAgreesWithTheSurvey) {
    const auto entrance = fromLatLon(32633, {kLatitude, kLongitude});
    ASSERT_TRUE(entrance);
    const double convergence = *gridConvergenceDegrees(32633, entrance->first, entrance->second);
    Cave cave = gridCave(convergence);
    // The far end, where the survey puts it, given in EPSG:31255.
    const double farEast = entrance->first + 100.0;
    const double farNorth = entrance->second + 200.0;
    const auto benchmark = convertPosition(32633, 31255, farEast, farNorth);
    ASSERT_TRUE(benchmark);
    cave.fixedPoints = {fixIn({1, 0}, 32633, entrance->first, entrance->second, 900.0),
                        fixIn({1, 2}, 31255, benchmark->first, benchmark->second, 900.0)};

    const std::optional<CaveGeoreference> geo = caveGeoreference(cave);
    ASSERT_TRUE(geo);
    EXPECT_EQ(geo->epsg, 32633);
    EXPECT_TRUE(fixMisfits(cave).empty()) << fixMisfits(cave).front().text;
    const std::vector<FixedPoint> fixes = fixesInCaveSystem(cave);
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_EQ(fixes[1].epsg, 32633);
    EXPECT_NEAR(fixes[1].x, farEast, 0.01);
    EXPECT_NEAR(fixes[1].y, farNorth, 0.01);
    // The library keeps what was typed.
    EXPECT_EQ(cave.fixedPoints[1].epsg, 31255);

    // The Compass project declares UTM zone 33 and writes both fixes in its figures.
    const std::string mak = caveCompassFiles(cave)[0].bytes;
    EXPECT_NE(mak.find("$33;"), std::string::npos) << mak;
    const std::regex fix(R"((\w+)\[m,([-0-9.]+),([-0-9.]+),([-0-9.]+)\])");
    std::map<std::string, std::pair<double, double>> written;
    for (auto it = std::sregex_iterator(mak.begin(), mak.end(), fix); it != std::sregex_iterator();
         ++it) {
        written[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
    }
    ASSERT_EQ(written.size(), 2u) << mak;
    EXPECT_NEAR(written["A_0"].first, entrance->first, 0.01);
    EXPECT_NEAR(written["A_0"].second, entrance->second, 0.01);
    EXPECT_NEAR(written["A_2"].first, farEast, 0.01);
    EXPECT_NEAR(written["A_2"].second, farNorth, 0.01);
    // The Survex project holds one system.
    const std::string svx = survexProject(cave).text;
    EXPECT_EQ(svx.find("*cs EPSG:31255"), std::string::npos) << svx;

    if (!installed("cavern")) return;
    const CaveResult result = processCave(cave);
    ASSERT_TRUE(result.closedBySurvex) << result.survexFailure;
    for (const CaveMessage& m : result.messages) {
        EXPECT_EQ(m.text.find("disagree"), std::string::npos) << m.text;
    }
}

TEST(OneSystem, AGpsFixPutsTheCaveInItsUtmZone) {
    const auto entrance = fromLatLon(32633, {kLatitude, kLongitude});
    Cave cave = gridCave(0.0);
    cave.fixedPoints = {fixIn({1, 0}, 4326, kLongitude, kLatitude, 900.0)};
    const std::optional<CaveGeoreference> geo = caveGeoreference(cave);
    ASSERT_TRUE(geo);
    EXPECT_EQ(geo->epsg, 32633);
    EXPECT_EQ(geo->typedEpsg, 4326);
    EXPECT_NEAR(geo->x, entrance->first, 0.01);
    EXPECT_NEAR(geo->y, entrance->second, 0.01);
    if (!installed("cavern")) GTEST_SKIP() << "cavern is not installed";
    const CaveResult result = processCave(cave);
    ASSERT_TRUE(result.closedBySurvex) << result.survexFailure;
    ASSERT_FALSE(result.stations.empty());
    EXPECT_NEAR(result.stations[0].position.east, entrance->first, 0.01);
    EXPECT_NEAR(result.stations[0].position.north, entrance->second, 0.01);
    // Back to latitude/longitude for KML and GeoJSON.
    const auto wgs = wgs84Position(*geo, result.stations[0].position.east,
                                   result.stations[0].position.north, 900.0);
    ASSERT_TRUE(wgs);
    EXPECT_NEAR(wgs->latitude, kLatitude, 1e-7);
    EXPECT_NEAR(wgs->longitude, kLongitude, 1e-7);
}

// A dive from a station the gauge read at 26.53 m (0.3 m of it the trip's
// water level), joined to a second dive: its depths are the gauge's, fixed by
// nothing, by coordinates, by a local altitude, or by a sump's water surface
// with coordinates.
TEST(OneDepth, AFixNeverChangesADiversDepths) {
    Calibration c;
    c.declination = Calibration::Declination::Degrees;
    c.depthOffset = 0.3;
    Cave cave;
    cave.name = "Gauge";
    cave.trips = {test::trip(1, 5, c), test::trip(2, 6, Calibration{})};
    cave.sections = {
        caveSection(1, "P01", 1, {leg(20.0, 0, 26.23, 28.0), leg(15.0, 900, 28.0, 31.98)}),
        caveSection(2, "P02", 2, {leg(12.0, 1800, 32.28, 30.0)}),
    };
    cave.joins = {{1, {1, 2}, {2, 0}}};
    const std::map<std::string, double> gauge = {
        {"P01.0", 26.53}, {"P01.1", 28.3}, {"P01.2", 32.28}, {"P02.1", 30.0}};
    const struct {
        const char* name;
        std::vector<FixedPoint> fixes;
    } cases[] = {
        {"no fix", {}},
        {"coordinates", {fixIn({1, 0}, 32633, 412345.0, 5234567.0, 812.0)}},
        {"altitude", {fixIn({1, 0}, 0, 0.0, 0.0, 812.0, FixedPoint::Kind::LocalOrigin)}},
        {"water surface with coordinates",
         {fixIn({1, 0}, 32633, 412345.0, 5234567.0, 812.0, FixedPoint::Kind::WaterSurface)}},
    };
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    for (const auto& fixCase : cases) {
        for (const bool survex : {true, false}) {
            if (survex && !installed("cavern")) continue;
            SCOPED_TRACE(std::string(fixCase.name) + (survex ? ", cavern" : ", own projection"));
            cave.fixedPoints = fixCase.fixes;
            const CaveResult result = processCave(cave, survex ? SurvexTools{} : none);
            const StationDepths depths = stationDepthsOf(cave, result);
            EXPECT_EQ(depths.dryZero, DryDepthZero::None);
            std::size_t checked = 0;
            for (std::size_t i = 0; i < result.stations.size(); ++i) {
                const auto want = gauge.find(result.stations[i].name);
                if (want == gauge.end()) continue;
                EXPECT_NEAR(depths.depths[i], want->second, 0.005) << want->first;
                ++checked;
            }
            EXPECT_EQ(checked, gauge.size());
        }
    }
}

// A dry passage (the gauge above the water surface) is as deep as it lies
// below the entrance, and the legend says so.
TEST(OneDepth, ADryStationIsBelowTheEntrance) {
    Calibration c;
    c.declination = Calibration::Declination::Degrees;
    c.depthOffset = -20.0;  // the water surface 20 m below where the gauge reads 0
    Cave cave;
    cave.trips = {test::trip(1, 5, c)};
    cave.sections = {caveSection(1, "D", 1, {leg(10.0, 0, 0.0, 6.0), leg(10.0, 0, 6.0, 20.0)})};
    cave.fixedPoints = {fixIn({1, 0}, 0, 0.0, 0.0, 500.0, FixedPoint::Kind::LocalOrigin)};
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    const CaveResult result = processCave(cave, none);
    const StationDepths depths = stationDepthsOf(cave, result);
    ASSERT_EQ(depths.depths.size(), 3u);
    EXPECT_EQ(depths.dryZero, DryDepthZero::Entrance);
    EXPECT_NEAR(depths.depths[0], 0.0, 1e-9);
    EXPECT_NEAR(depths.depths[1], 6.0, 0.005);
    EXPECT_NEAR(depths.depths[2], 0.0, 0.005) << "at the water surface: the gauge's 0";
    EXPECT_NE(depthLegend(depths).find("dry stations below the entrance"), std::string::npos);
}

// Names Compass and cavern read as names: no '#', ';' or '/' of a caver's
// reaches the .mak's syntax (cavern would include "/etc/passwd", or loop).
TEST(CompassNames, CraftedNamesStayNames) {
    if (!installed("cavern")) GTEST_SKIP() << "cavern is not installed";
    for (const char* name : {"Pozo #2", "x #/etc/passwd;", "a;b/c#d"}) {
        SCOPED_TRACE(name);
        Cave cave = test::surveyedCave();
        cave.name = name;
        cave.trips[0].notes = name;
        cave.sections[0].section.name = name;
        const fs::path dir =
            fs::temp_directory_path() / ("quavin-compassnames-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<ExportFile> files = caveCompassFiles(cave, {{1, 4.97}});
        EXPECT_EQ(files[0].bytes.find('#' + std::string("/etc")), std::string::npos)
            << files[0].bytes;
        for (const ExportFile& file : files) {
            std::ofstream(dir / file.name, std::ios::binary) << file.bytes;
        }
        const quavin::test::ShellRun run =
            shell("cd '" + dir.string() + "' && timeout 10 cavern -o c.3d '" + files[0].name +
                  "' 2>&1 | head -c 20000");
        EXPECT_EQ(run.output.find("passwd"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("rror"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(dir / "c.3d")) << run.output;
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace quavin::cave
