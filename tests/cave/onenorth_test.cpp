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

Cave northCave(const Calibration& calibration) {
    Cave cave;
    cave.name = "North";
    cave.trips = {quavin::test::trip(1)};
    cave.trips[0].calibration = calibration;
    std::vector<quavin::test::LegSpec> legs;
    for (const Leg& leg : kLegs)
        legs.push_back({leg.length, leg.heading, leg.depthIn, leg.depthOut});
    cave.sections = {quavin::test::caveSection(1, "P01", legs)};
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
    std::map<int, Point> survex(const Cave& cave) {
        const CaveResult result = processCave(cave);
        EXPECT_TRUE(result.closedBySurvex) << result.survexFailure;
        std::map<int, Point> places;
        for (const ResultStation& s : result.stations) {
            for (const StationRef& ref : s.refs) {
                places[ref.station] = {s.position.east, s.position.north, s.position.up};
            }
        }
        return places;
    }
    std::map<int, Point> compass(const Cave& cave) {
        fresh();
        const std::vector<ExportFile> files =
            caveCompassFiles(cave, resolveAutomaticDeclinations(cave));
        write(files);
        const ShellRun run =
            shell("cd '" + dir.string() + "' && cavern -o compass.3d '" + files[0].name + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        return byStation(cave, stationsOf3d(dir / "compass.3d"), [&](int n) {
            return compassStation(cave, {1, n});
        });
    }
    std::map<int, Point> therion(const Cave& cave) {
        fresh();
        const std::vector<ExportFile> files = caveTherionFiles(cave);
        write(files);
        std::ofstream(dir / "thconfig", std::ios::binary)
            << "source " << files[0].name << "\nexport model -fmt survex -o therion.3d\n";
        const ShellRun run = shell("cd '" + dir.string() + "' && therion thconfig");
        EXPECT_EQ(run.status, 0) << run.output;
        return byStation(cave, stationsOf3d(dir / "therion.3d"),
                         [&](int n) { return "north.p01." + std::to_string(n); });
    }

    std::map<int, Point> byStation(const Cave& cave, const std::map<std::string, Point>& theirs,
                                   const std::function<std::string(int)>& nameOf) {
        std::map<int, Point> places;
        const int stations = static_cast<int>(cave.sections[0].section.shots.size()) + 1;
        for (int n = 0; n < stations; ++n) {
            const auto found = theirs.find(test::lowerCase(nameOf(n)));
            if (found == theirs.end()) {
                ADD_FAILURE() << nameOf(n) << " is missing";
                continue;
            }
            places[n] = found->second;
        }
        return places;
    }

    fs::path dir;
};

void expectSame(const std::map<int, Point>& ours, const std::map<int, Point>& theirs,
                const std::string& reader) {
    ASSERT_EQ(ours.size(), theirs.size()) << reader;
    for (const auto& [n, place] : ours) {
        const Point& other = theirs.at(n);
        EXPECT_NEAR(other.east, place.east, 0.1) << reader << " station " << n;
        EXPECT_NEAR(other.north, place.north, 0.1) << reader << " station " << n;
        EXPECT_NEAR(other.up, place.up, 0.1) << reader << " station " << n;
    }
}

TEST_F(OneNorth, SurvexCompassAndTherionPutEveryStationAtTheSamePlace) {
    using D = Calibration::Declination;
    const double convergence = gridConvergenceDegrees(32633, kEast, kNorth).value();
    ASSERT_LT(convergence, -0.5);  // west of 15 degrees east
    const struct {
        const char* name;
        Calibration calibration;
        std::optional<double> magneticToTrue;  // nullopt: automatic
    } cases[] = {
        {"typed", {D::Degrees, 4.6}, 4.6},
        {"not set", {D::NotSet}, 0.0},
        {"automatic", {D::Auto}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cave cave = northCave(c.calibration);
        const std::map<int, Point> ours = survex(cave);
        ASSERT_EQ(ours.size(), std::size(kLegs) + 1);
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
                const Point& place = ours.at(static_cast<int>(k + 1));
                EXPECT_NEAR(place.east, expected.east, 0.02) << "station " << k + 1;
                EXPECT_NEAR(place.north, expected.north, 0.02) << "station " << k + 1;
                EXPECT_NEAR(place.up, expected.up, 0.02) << "station " << k + 1;
            }
        }
        expectSame(ours, compass(cave), "Compass project");
        expectSame(ours, therion(cave), "Therion project");
    }
}

}  // namespace
}  // namespace quavin::cave
