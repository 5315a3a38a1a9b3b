// One north in every file: a cave fixed in UTM 33N well west of the zone's
// central meridian (grid convergence about -0.9 degrees), surveyed 100 m,
// with its declination typed, not set and automatic. The Survex project
// (cavern), the Compass project (cavern on the .mak) and the Therion project
// (therion) put every station at the same place, to 0.1 m, and where the
// declination is typed or not set, at the place its meaning gives: magnetic
// bearings turned to true north by the typed declination, then to the grid's
// north by the convergence at the fix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "autodeclination.h"
#include "cavecompass.h"
#include "cavefixture.h"
#include "caveprocessor.h"
#include "cavetherion.h"
#include "coordinatesystem.h"
#include "positions.h"
#include "shellrun.h"
#include "survexengine.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;
using test::Point;
using test::stationsOf3d;

constexpr double kEast = 412345.0;
constexpr double kNorth = 5234567.0;
constexpr double kAltitude = 800.0;

// Five 20 m legs at magnetic headings 0, 90, 45, 300 and 10 degrees, going
// down 4 m; station 0 fixed in EPSG:32633.
struct Leg {
    double length;
    double heading;
    double depthIn;
    double depthOut;
};
constexpr Leg kLegs[] = {
    {20, 0, 0, 1}, {20, 90, 1, 1}, {20, 45, 1, 2}, {20, 300, 2, 3}, {20, 10, 3, 4}};

// One section of those legs per trip, each starting where the last ended,
// the trips ten years apart from 1995 (the declination moves meanwhile).
Cave northCave(const std::vector<Calibration>& calibrations) {
    Cave cave;
    cave.name = "North";
    std::vector<quavin::test::LegSpec> legs;
    for (const Leg& leg : kLegs)
        legs.push_back({leg.length, leg.heading, leg.depthIn, leg.depthOut});
    for (std::size_t t = 0; t < calibrations.size(); ++t) {
        const auto id = static_cast<int64_t>(t + 1);
        const int year = 1995 + 10 * static_cast<int>(t);
        Trip trip = quavin::test::trip(id);
        trip.date = LocalDateTime::fromCalendar(year, 3, 3, 9, 0, 0);
        trip.calibration = calibrations[t];
        cave.trips.push_back(trip);
        CaveSection section = quavin::test::caveSection(id, "P0" + std::to_string(id), legs, id);
        section.section.dateSurvey = LocalDateTime::fromCalendar(year, 3, 3, 10, 0, 0);
        cave.sections.push_back(section);
        if (t > 0) {
            cave.joins.push_back({id, {id - 1, static_cast<int>(std::size(kLegs))}, {id, 0}});
        }
    }
    FixedPoint fix;
    fix.station = {1, 0};
    fix.kind = FixedPoint::Kind::Coordinates;
    fix.epsg = 32633;
    fix.x = kEast;
    fix.y = kNorth;
    fix.z = kAltitude;
    cave.fixedPoints = {fix};
    return cave;
}

class OneNorth : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed("cavern") || !installed("dump3d") || !installed("therion")) {
            GTEST_SKIP() << "survex and therion are not installed";
        }
        dir = fs::temp_directory_path() / ("quavin-onenorth-" + std::to_string(::getpid()));
    }
    void TearDown() override { fs::remove_all(dir); }

    void fresh() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void write(const std::vector<ExportFile>& files) {
        for (const ExportFile& file : files) {
            std::ofstream(dir / file.name, std::ios::binary) << file.bytes;
        }
    }

    // Station n of P01 -> where the program's own processing (cavern on
    // the Survex project) puts it.
    std::map<StationRef, Point> survex(const Cave& cave) {
        const CaveResult result = quavin::test::processWithSurvex(cave);
        EXPECT_TRUE(result.closedBySurvex) << result.survexFailure;
        std::map<StationRef, Point> places;
        for (const ResultStation& s : result.stations) {
            for (const StationRef& ref : s.refs) {
                places[ref] = {s.position.east, s.position.north, s.position.up};
            }
        }
        return places;
    }
    std::map<StationRef, Point> compass(const Cave& cave) {
        fresh();
        const std::vector<ExportFile> files =
            caveCompassFiles(cave, resolveAutomaticDeclinations(cave));
        write(files);
        const ShellRun run =
            shell("cd '" + dir.string() + "' && cavern -o compass.3d '" + files[0].name + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        return byStation(cave, stationsOf3d(dir / "compass.3d"),
                         [&](const StationRef& ref) { return compassStation(cave, ref); });
    }
    std::map<StationRef, Point> therion(const Cave& cave) {
        fresh();
        const std::vector<ExportFile> files = caveTherionFiles(cave);
        write(files);
        std::ofstream(dir / "thconfig", std::ios::binary)
            << "source " << files[0].name << "\nexport model -fmt survex -o therion.3d\n";
        const ShellRun run = shell("cd '" + dir.string() + "' && therion thconfig");
        EXPECT_EQ(run.status, 0) << run.output;
        return byStation(cave, stationsOf3d(dir / "therion.3d"), [&](const StationRef& ref) {
            return "north.p0" + std::to_string(ref.sectionId) + "." + std::to_string(ref.station);
        });
    }

    std::map<StationRef, Point> byStation(
        const Cave& cave, const std::map<std::string, Point>& theirs,
        const std::function<std::string(const StationRef&)>& nameOf) {
        std::map<StationRef, Point> places;
        for (const CaveSection& section : cave.sections) {
            const int stations = static_cast<int>(section.section.shots.size()) + 1;
            for (int n = 0; n < stations; ++n) {
                const StationRef ref{section.sectionId, n};
                const auto found = theirs.find(test::lowerCase(nameOf(ref)));
                if (found == theirs.end()) {
                    ADD_FAILURE() << nameOf(ref) << " is missing";
                    continue;
                }
                places[ref] = found->second;
            }
        }
        return places;
    }

    fs::path dir;
};

void expectSame(const std::map<StationRef, Point>& ours, const std::map<StationRef, Point>& theirs,
                const std::string& reader) {
    ASSERT_EQ(ours.size(), theirs.size()) << reader;
    for (const auto& [ref, place] : ours) {
        const auto other = theirs.find(ref);
        ASSERT_NE(other, theirs.end()) << reader;
        const std::string where =
            reader + " P0" + std::to_string(ref.sectionId) + "." + std::to_string(ref.station);
        EXPECT_NEAR(other->second.east, place.east, 0.1) << where;
        EXPECT_NEAR(other->second.north, place.north, 0.1) << where;
        EXPECT_NEAR(other->second.up, place.up, 0.1) << where;
    }
}

TEST_F(OneNorth, SurvexCompassAndTherionPutEveryStationAtTheSamePlace) {
    using D = Calibration::Declination;
    const double convergence = gridConvergenceDegrees(32633, kEast, kNorth).value();
    ASSERT_LT(convergence, -0.5);  // west of 15 degrees east
    const Calibration typed{D::Degrees, 4.6};
    const Calibration notSet{D::NotSet};
    const Calibration automatic{D::Auto};
    const struct {
        const char* name;
        std::vector<Calibration> trips;
        std::optional<double> magneticToTrue;  // of a one-trip cave not automatic
    } cases[] = {
        {"typed", {typed}, 4.6},
        {"not set", {notSet}, 0.0},
        {"automatic", {automatic}, std::nullopt},
        // Automatic declination declared once for trips of different dates,
        // among trips with a declination of their own.
        {"every mode", {automatic, typed, automatic, notSet}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cave cave = northCave(c.trips);
        const std::map<StationRef, Point> ours = survex(cave);
        ASSERT_EQ(ours.size(), c.trips.size() * (std::size(kLegs) + 1));
        if (c.magneticToTrue) {
            // Where the declination's meaning puts the stations.
            const double turn = (*c.magneticToTrue - convergence) * std::numbers::pi / 180.0;
            Point expected{kEast, kNorth, kAltitude};
            for (std::size_t k = 0; k < std::size(kLegs); ++k) {
                const Leg& leg = kLegs[k];
                const double drop = leg.depthOut - leg.depthIn;
                const double run = std::sqrt(leg.length * leg.length - drop * drop);
                const double bearing = leg.heading * std::numbers::pi / 180.0 + turn;
                expected.east += run * std::sin(bearing);
                expected.north += run * std::cos(bearing);
                expected.up -= drop;
                const Point& place = ours.at({1, static_cast<int>(k + 1)});
                EXPECT_NEAR(place.east, expected.east, 0.02) << "station " << k + 1;
                EXPECT_NEAR(place.north, expected.north, 0.02) << "station " << k + 1;
                EXPECT_NEAR(place.up, expected.up, 0.02) << "station " << k + 1;
            }
        }
        expectSame(ours, compass(cave), "Compass project");
        expectSame(ours, therion(cave), "Therion project");
    }
}

// Without Survex, or without coordinates, nothing is resolved: the Compass
// project then says its automatic declination was not applied.
TEST(AutomaticDeclination, IsNotResolvedWithoutSurvexOrCoordinates) {
    const Cave cave = northCave({{Calibration::Declination::Auto}});
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    EXPECT_TRUE(resolveAutomaticDeclinations(cave, none).empty());
    Cave local = cave;
    local.fixedPoints = {quavin::test::localOrigin({1, 0})};
    EXPECT_TRUE(resolveAutomaticDeclinations(local).empty());
    const std::string dat =
        caveCompassFiles(cave, resolveAutomaticDeclinations(cave, none))[1].bytes;
    EXPECT_NE(dat.find("declination automatic, not resolved"), std::string::npos) << dat;
}

}  // namespace
}  // namespace quavin::cave
