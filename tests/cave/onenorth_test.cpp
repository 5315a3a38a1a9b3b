// One north in every file: a 1,175 m survey fixed in coordinate systems of
// every kind (Poland's EPSG:2180 and EPSG:2176, whose axes run northing
// first, UTM 33N, and a southern UTM zone near its edge), with its
// declination typed, not set and automatic. The Survex project (cavern, and
// so `cave stations`), the Compass project (cavern on the .mak) and the
// Therion project (therion) put every station at the same place, to 0.1 m,
// and where the declination is typed or not set, at the place its meaning
// gives by hand from PROJ: magnetic bearings turned to true north by the
// typed declination, then to the grid's north by the convergence at the fix,
// worked out here from two points PROJ projects on one meridian.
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
#include "cavegeoreference.h"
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

// Ten legs at magnetic headings, 1,175 m in all, going down 10 m; station 0 fixed.
struct Leg {
    double length;
    double heading;
    double depthIn;
    double depthOut;
};
constexpr Leg kLegs[] = {{117.5, 0, 0, 1},   {117.5, 90, 1, 2},  {117.5, 45, 2, 3},
                         {117.5, 300, 3, 4}, {117.5, 10, 4, 5},  {117.5, 30, 5, 6},
                         {117.5, 120, 6, 7}, {117.5, 200, 7, 8}, {117.5, 60, 8, 9},
                         {117.5, 350, 9, 10}};
constexpr double kAltitude = 800.0;

struct Place {
    const char* name;
    int epsg;
    double latitude;
    double longitude;
};
const Place kPlaces[] = {
    {"EPSG:2180, northing first", 2180, 53.43, 14.25},
    {"EPSG:2176, northing first", 2176, 51.0, 14.3},
    {"UTM 33N", 32633, 47.25, 13.8},
    {"UTM 55S near its eastern edge", 32755, -35.3, 149.8},
};

// The grid convergence by hand: the grid's bearing of the meridian through
// the fix, between two points PROJ projects 0.01 degrees apart on it.
double handConvergence(const Place& place) {
    const auto south = fromLatLon(place.epsg, {place.latitude - 0.005, place.longitude});
    const auto north = fromLatLon(place.epsg, {place.latitude + 0.005, place.longitude});
    return -std::atan2(north->first - south->first, north->second - south->second) * 180.0 /
           std::numbers::pi;
}

// One section of those legs per trip, each starting where the last ended,
// the trips ten years apart from 1995 (the declination moves meanwhile).
Cave northCave(const std::vector<Calibration>& calibrations, const Place& place) {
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
    const auto grid = fromLatLon(place.epsg, {place.latitude, place.longitude});
    FixedPoint fix;
    fix.station = {1, 0};
    fix.kind = FixedPoint::Kind::Coordinates;
    fix.epsg = place.epsg;
    fix.x = grid->first;
    fix.y = grid->second;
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
    // the Survex project, what `cave stations` prints) puts it.
    static std::map<StationRef, Point> placesOf(const CaveResult& result) {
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

// `upTolerance`: Compass gives inclinations in hundredths of a degree, 1 cm
// of height per 117.5 m leg at worst: a 4.7 km survey drifts more than 0.1 m.
void expectSame(const std::map<StationRef, Point>& ours, const std::map<StationRef, Point>& theirs,
                const std::string& reader, double upTolerance = 0.1) {
    ASSERT_EQ(ours.size(), theirs.size()) << reader;
    for (const auto& [ref, place] : ours) {
        const auto other = theirs.find(ref);
        ASSERT_NE(other, theirs.end()) << reader;
        const std::string where =
            reader + " P0" + std::to_string(ref.sectionId) + "." + std::to_string(ref.station);
        EXPECT_NEAR(other->second.east, place.east, 0.1) << where;
        EXPECT_NEAR(other->second.north, place.north, 0.1) << where;
        EXPECT_NEAR(other->second.up, place.up, upTolerance) << where;
    }
}

// Where the meaning of a declination puts station k of a one-trip cave.
std::vector<Point> handPlaces(const Cave& cave, double magneticToTrue, double convergence) {
    const double turn = (magneticToTrue - convergence) * std::numbers::pi / 180.0;
    const FixedPoint& fix = cave.fixedPoints.front();
    Point at{fix.x, fix.y, fix.z};
    std::vector<Point> places{at};
    for (const Leg& leg : kLegs) {
        const double drop = leg.depthOut - leg.depthIn;
        const double run = std::sqrt(leg.length * leg.length - drop * drop);
        const double bearing = leg.heading * std::numbers::pi / 180.0 + turn;
        at.east += run * std::sin(bearing);
        at.north += run * std::cos(bearing);
        at.up -= drop;
        places.push_back(at);
    }
    return places;
}

TEST_F(OneNorth, SurvexCompassAndTherionPutEveryStationWhereTheDeclinationSays) {
    using D = Calibration::Declination;
    const Calibration typed{D::Degrees, 4.6};
    const Calibration notSet{D::NotSet};
    const Calibration automatic{D::Auto};
    const struct {
        const char* name;
        Calibration calibration;
        std::optional<double> magneticToTrue;  // nothing: automatic
    } modes[] = {
        {"typed", typed, 4.6},
        {"not set", notSet, 0.0},
        {"automatic", automatic, std::nullopt},
    };
    for (const Place& place : kPlaces) {
        const double convergence = handConvergence(place);
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(place.name) + ", declination " + mode.name);
            const Cave cave = northCave({mode.calibration}, place);
            ASSERT_TRUE(caveGeoreference(cave));
            EXPECT_NEAR(caveGeoreference(cave)->convergence, convergence, 0.001);
            const CaveResult result = quavin::test::processWithSurvex(cave);
            ASSERT_TRUE(result.closedBySurvex) << result.survexFailure;
            ASSERT_TRUE(result.gridConvergence);
            EXPECT_NEAR(*result.gridConvergence, convergence, 0.001);
            const std::map<StationRef, Point> ours = placesOf(result);
            ASSERT_EQ(ours.size(), std::size(kLegs) + 1);
            // Automatic: where the declination cavern worked out puts them.
            double magneticToTrue = mode.magneticToTrue.value_or(0.0);
            if (!mode.magneticToTrue) {
                ASSERT_EQ(result.automaticDeclinations.count(1), 1u);
                magneticToTrue = result.automaticDeclinations.at(1);
                EXPECT_GT(std::abs(magneticToTrue), 0.5) << "a declination, not 0";
            }
            const std::vector<Point> hand = handPlaces(cave, magneticToTrue, convergence);
            for (std::size_t k = 0; k < hand.size(); ++k) {
                const Point& place = ours.at({1, static_cast<int>(k)});
                EXPECT_NEAR(place.east, hand[k].east, 0.1) << "station " << k;
                EXPECT_NEAR(place.north, hand[k].north, 0.1) << "station " << k;
                EXPECT_NEAR(place.up, hand[k].up, 0.1) << "station " << k;
            }
            expectSame(ours, compass(cave), "Compass project");
            expectSame(ours, therion(cave), "Therion project");
        }
    }
}

// Automatic declination declared for trips of different dates, among trips
// with a declination of their own, in a system whose axes run northing first.
TEST_F(OneNorth, EveryModeInOneCaveAgrees) {
    using D = Calibration::Declination;
    const Cave cave = northCave({{D::Auto}, {D::Degrees, 4.6}, {D::Auto}, {D::NotSet}}, kPlaces[0]);
    const CaveResult result = quavin::test::processWithSurvex(cave);
    ASSERT_TRUE(result.closedBySurvex) << result.survexFailure;
    EXPECT_EQ(result.automaticDeclinations.size(), 2u);
    const std::map<StationRef, Point> ours = placesOf(result);
    expectSame(ours, compass(cave), "Compass project", 0.25);
    expectSame(ours, therion(cave), "Therion project");
}

// Without Survex, or without coordinates, nothing is resolved: the Compass
// project of a georeferenced cave is then refused (nothing written), never
// written with a declination of 0; one without coordinates has no place to
// compute it for and says so. cavern's convergence is read from its words.
TEST(AutomaticDeclination, UnresolvedIsAnErrorForTheCompassProject) {
    const Cave cave = northCave({{Calibration::Declination::Auto}}, kPlaces[2]);
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    const AutomaticDeclinations north = workOutAutomaticDeclinations(cave, none);
    EXPECT_TRUE(north.declinations.empty());
    EXPECT_FALSE(north.problem.empty());
    EXPECT_THROW(caveCompassFiles(cave, north.declinations), NorthNotResolved);
    Cave local = cave;
    local.fixedPoints = {quavin::test::localOrigin({1, 0})};
    EXPECT_TRUE(resolveAutomaticDeclinations(local).empty());
    const std::string dat = caveCompassFiles(local, {})[1].bytes;
    EXPECT_NE(dat.find("the cave has no coordinates"), std::string::npos) << dat;
    EXPECT_EQ(cavernConvergence("info: Declination: 4.6\xC2\xB0 @ 2020-03-03, grid convergence: "
                                "-70.8\xC2\xB0"),
              -70.8);
    EXPECT_FALSE(cavernConvergence("info: nothing of the kind"));
}

}  // namespace
}  // namespace quavin::cave
