// The Compass export of a whole cave: Survex's cavern reads the .mak project,
// and every station lies where cavern puts it for the same cave as a Survex
// project, to 1 cm.
#include "cavecompass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "exportfixture.h"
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

// A missing file is a non-fatal failure. The empty text returned lets the later checks fail on
// their own rather than stop the test.
std::string fileText(const std::vector<ExportFile>& files, const std::string& name) {
    for (const ExportFile& file : files) {
        if (file.name == name) return file.bytes;
    }
    ADD_FAILURE() << "no file " << name;
    return {};
}

TEST(CaveCompass, OneDatPerTripJoinedStationsShareANameAndTheMakFixesThem) {
    const Cave cave = test::joinedCave();
    const std::vector<ExportFile> files = caveCompassFiles(cave);
    // The .mak project comes first, then one .dat per trip in trip order.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "Grotte_d_Essai.mak");
    EXPECT_EQ(files[1].name, "Grotte_d_Essai-trip1.dat");
    EXPECT_EQ(files[2].name, "Grotte_d_Essai-trip2.dat");
    // Joined stations of different sections come out under one Compass name: {13, 0} and {12, 2}
    // are both written as P02_2.
    EXPECT_EQ(compassStation(cave, {12, 0}), "P01_2");
    EXPECT_EQ(compassStation(cave, {13, 2}), "P01_3");
    EXPECT_EQ(compassStation(cave, {13, 0}), "P02_2");
    EXPECT_EQ(compassStation(cave, {12, 2}), "P02_2");
    // The .mak holds one "#file," entry per trip. Each entry fixes that trip's first station in
    // metres, at (0, 0, 350) for the first trip and at (0, 0, -1) for the second.
    EXPECT_EQ(fileText(files, "Grotte_d_Essai.mak"),
              "/ Quavin Link cave \"Grotte d'Essai\": one file per trip\r\n"
              "#Grotte_d_Essai-trip1.dat,\r\n  P01_0[m,0.000,0.000,350.000];\r\n"
              "#Grotte_d_Essai-trip2.dat,\r\n  A_B_0[m,0.000,0.000,-1.000];\r\n");
    const std::string trip1 = fileText(files, "Grotte_d_Essai-trip1.dat");
    const std::string trip2 = fileText(files, "Grotte_d_Essai-trip2.dat");
    // Any newline not preceded by a carriage return fails the check, across both trip files
    // together.
    EXPECT_EQ(std::regex_search(trip1 + trip2, std::regex("[^\r]\n")), false) << "CRLF only";
    EXPECT_EQ(std::count(trip1.begin(), trip1.end(), '\f'), 2) << "P01 and P03";
    for (const std::string line : {
             "SURVEY DATE: 6 5 2023  COMMENT:section P01; lengths include the tape offset "
             "0.100 m\r\n",
             "Ann \"Ace\" Smith, Bob\r\n",
             "DECLINATION: 2.00  FORMAT: DDDDLUDRLADNF  CORRECTIONS: -1.50 0.00 0.00\r\n",
             // 10.1 m = 33.14 ft; 3 m deeper over 10.1 m is -17.28 degrees; LUDR 1, 0.5, 0, 2 m.
             "P01_1 P01_2 33.14 0.00 -17.28 3.28 1.64 0.00 6.56 STD\r\n",
             "P01_2 P01_3 26.57 45.00",  // 8.1 m
             "P02_2 P03_1 ",             // P03 starts where P02 ends
             "P03_1 P01_3 ",             // and ends at P01's station 3
         }) {
        // Each expected piece is searched as a substring, so the shorter entries check only the
        // start of a shot line.
        EXPECT_NE(trip1.find(line), std::string::npos) << line << " in\n" << trip1;
    }
    // Trip 2 has no declination set. It is written as 0.00, with the reason given in the survey's
    // comment, and its team line is checked as it stands.
    EXPECT_NE(trip2.find("COMMENT:section P02; declination not set: bearings are magnetic, "
                         "uncorrected\r\nSURVEY TEAM:\r\n#Zed\r\nDECLINATION: 0.00"),
              std::string::npos)
        << trip2;
    // A 5 m shot is written as 16.40 ft at heading 180 with no inclination.
    EXPECT_NE(trip2.find("P01_2 P02_1 16.40 180.00 0.00"), std::string::npos) << trip2;
}

// Resolved, or nothing written: never a declination of 0 for bearings that
// need 5 degrees.
TEST(CaveCompass, AnAutomaticDeclinationIsWrittenResolvedOrNothingIs) {
    const Cave cave = test::surveyedCave();
    // The surveyed cave's declination is automatic, so the export refuses to run until it has a
    // resolved value.
    EXPECT_THROW(caveCompassFiles(cave), NorthNotResolved);
    // With 4.97 degrees given for key 1, the first trip file carries that declination instead.
    const std::string resolved = caveCompassFiles(cave, {{1, 4.97}})[1].bytes;
    EXPECT_NE(resolved.find("DECLINATION: 4.97 "), std::string::npos);
    const std::string mak = caveCompassFiles(cave, {{1, 4.97}})[0].bytes;
    EXPECT_NE(mak.find("$33;\r\n&WGS 1984;\r\n"), std::string::npos) << mak;
}

// Survex applies no grid convergence to a declination given in degrees, and
// neither does a Compass survey's declination: the UTM cave is compared with
// its declination in degrees.
TEST(CaveCompass, CavernReadsTheProjectAndPlacesEveryStationAsTheProgramDoes) {
    if (!installed("cavern") || !installed("dump3d")) {
        GTEST_SKIP() << "cavern and dump3d (Debian package survex) are not installed";
    }
    Cave surveyed = test::surveyedCave();
    // Degrees rather than auto, so that cavern's placement of the Survex project can be compared
    // without a grid convergence.
    surveyed.trips[0].calibration.declination = Calibration::Declination::Degrees;
    surveyed.trips[0].calibration.declinationDegrees = 4.0;
    const struct {
        const char* name;
        Cave cave;
    } cases[] = {{"joined", test::closedLoopCave()}, {"surveyed", surveyed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder per process, emptied first so that files from an earlier run cannot be read.
        const fs::path dir =
            fs::temp_directory_path() / ("quavin-cavecompass-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<ExportFile> files = caveCompassFiles(c.cave);
        for (const ExportFile& file : files) {
            // Written in binary mode so the CRLF line ends reach cavern unchanged.
            std::ofstream(dir / file.name, std::ios::binary) << file.bytes;
        }
        const ShellRun cavern =
            shell("cd '" + dir.string() + "' && cavern -o compass.3d '" + files[0].name + "'");
        ASSERT_EQ(cavern.status, 0) << cavern.output;
        // Any warning from cavern fails the test, even when cavern exits with status 0.
        EXPECT_EQ(cavern.output.find("warning"), std::string::npos) << cavern.output;
        const std::map<std::string, Point> theirs = stationsOf3d(dir / "compass.3d");
        // Each station is looked up in cavern's output under its Compass name. The count of
        // stations compared is returned.
        const std::size_t compared = test::expectSamePlaces(
            c.cave, theirs, [&](const StationRef& ref) { return compassStation(c.cave, ref); });
        // At least as many stations were compared as cavern placed, so none of cavern's stations
        // went unchecked.
        EXPECT_GE(compared, theirs.size()) << "every station of the Compass project compared";
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace quavin::cave
