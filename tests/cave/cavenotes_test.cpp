// The caver's notes in the exports of a whole cave: a trip's notes, a shot's
// and a station's reach the Survex project, the Therion file and the Compass
// files as comments, and no note breaks them: each is read by its real reader
// (cavern, therion, cavern again for Compass) and places every station where
// the same cave without notes puts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cavecompass.h"
#include "cavetherion.h"
#include "exportfixture.h"
#include "exporttext.h"
#include "positions.h"
#include "shellrun.h"
#include "survexproject.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;
using test::Point;
using test::stationsOf3d;

// Everything a survey format gives a meaning, and bytes that are not UTF-8.
const std::string kTripNotes =
    "Pushed the sump; vis 2 m\n*fix P01.0 0 0 0\r\n# \"wet\" suits \xFF\nend \\";
// Holds Survex's comment sign, an *equate command, a quote and a trailing backslash; the Survex
// and Compass checks expect it verbatim after " note: ", while the Therion check expects the
// backslash turned into U+29F5.
const std::string kShotNote = "squeeze; *equate P01.1 P02.1 # \"tight\" \\";
// Its newline splits it into two notes on station 0, and "*end P02" would close the survey early
// if it were ever written as a command rather than inside a comment.
const std::string kStationNote = "B: low crawl\n*end P02";

// Puts notes on trip 1, on the second shot of section 0 and on stations 0 and 2 of section 1, and
// adds a team member whose name and role carry a backslash and a semicolon.
Cave notedCave() {
    Cave cave = test::closedLoopCave();
    cave.trips[0].notes = kTripNotes;
    cave.trips[0].team.push_back({"Cy \\", {"notes;x"}});
    // Notes line up with the section's shots by index; an empty string is a shot with no note.
    cave.sections[0].notes.shots = {"", kShotNote, "", ""};                 // P01, trip 1
    cave.sections[1].notes.stations = {kStationNote, "", "at the end \\"};  // P02, trip 2
    return cave;
}

// Built from the noted cave and then stripped, so the extra team member stays and the two caves
// differ only in their notes.
Cave plainCave() {
    Cave cave = notedCave();
    cave.trips[0].notes.clear();
    for (CaveSection& section : cave.sections) section.notes = {};
    return cave;
}

using quavin::test::contains;
using quavin::test::linesOf;
using quavin::test::withoutComments;

// A missing name adds a non-fatal failure and returns an empty string, so the checks that follow
// fail on their own instead of the test stopping here.
std::string fileText(const std::vector<ExportFile>& files, const std::string& name) {
    for (const ExportFile& file : files) {
        if (file.name == name) return file.bytes;
    }
    ADD_FAILURE() << "no file " << name;
    return {};
}

class CaveNotes : public ::testing::Test {
protected:
    // Clears what a earlier run with the same process id left behind; the folders are created
    // later by run.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-cavenotes-" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the files into a fresh folder `name` and runs command there.
    ShellRun run(const std::string& name, const std::vector<ExportFile>& files,
                 const std::string& command) {
        // Noted and plain exports go into separate folders, so each tool's output of the same name
        // does not overwrite the other's.
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        for (const ExportFile& file : files) {
            std::ofstream(folder / file.name, std::ios::binary) << file.bytes;
        }
        return shell("cd '" + folder.string() + "' && " + command);
    }

    // Matches stations by name and sums the absolute differences on all three axes, e.g. 0.002 +
    // 0.002 + 0.002 = 0.006 fails the 0.005 bound; an extra station in ours is caught only by the
    // size check.
    static void expectSameStations(const std::map<std::string, Point>& ours,
                                   const std::map<std::string, Point>& plain) {
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(ours.size(), plain.size());
        for (const auto& [name, at] : plain) {
            const auto found = ours.find(name);
            if (found == ours.end()) {
                ADD_FAILURE() << name << " is missing";
                continue;
            }
            EXPECT_LT(std::abs(found->second.east - at.east) +
                          std::abs(found->second.north - at.north) +
                          std::abs(found->second.up - at.up),
                      0.005)
                << name;
        }
    }

    fs::path dir;
    const Cave noted = notedCave();
    const Cave plain = plainCave();
};

TEST_F(CaveNotes, SurvexProjectCarriesTheNotesAndCavernPlacesTheSameCave) {
    const std::string svx = survexProject(noted).text;
    // The trip's notes once, in the first survey of the trip, a line each.
    EXPECT_TRUE(contains(svx,
                         "\n; trip notes: Pushed the sump; vis 2 m\n; *fix P01.0 0 0 0\n"
                         "; # \"wet\" suits \xEF\xBF\xBD\n; end \\\n"))
        << svx;
    // The first and last match are the same only when the trip notes header is written once, since
    // the check above already proves it is there.
    EXPECT_EQ(svx.find("trip notes"), svx.rfind("trip notes"));
    EXPECT_TRUE(contains(svx, " ; STD, note: " + kShotNote + "\n")) << svx;
    EXPECT_TRUE(contains(svx, "\n; station 0: B: low crawl\n; station 0: *end P02\n0 1 ")) << svx;
    // Either line may follow the last station note, depending on what the project writes after
    // P02's legs.
    EXPECT_TRUE(contains(svx, "\n; station 2: at the end \\\n*data passage") ||
                contains(svx, "\n; station 2: at the end \\\n*end P02"))
        << svx;
    // With every comment removed the two projects are the same text, so the notes add nothing but
    // comments.
    EXPECT_EQ(withoutComments(svx, ';'), withoutComments(survexProject(plain).text, ';'));

    // The text checks above run even where Survex is missing; only the cavern comparison is
    // skipped.
    if (!installed("cavern") || !installed("dump3d")) GTEST_SKIP() << "survex is not installed";
    const ShellRun ours = run("noted", {{"cave.svx", svx}}, "cavern cave.svx");
    ASSERT_EQ(ours.status, 0) << ours.output;
    EXPECT_FALSE(contains(ours.output, "error")) << ours.output;
    const ShellRun theirs =
        run("plain", {{"cave.svx", survexProject(plain).text}}, "cavern cave.svx");
    ASSERT_EQ(theirs.status, 0) << theirs.output;
    expectSameStations(stationsOf3d(dir / "noted" / "cave.3d"),
                       stationsOf3d(dir / "plain" / "cave.3d"));
}

TEST_F(CaveNotes, TherionFileCarriesTheNotesAndTherionPlacesTheSameCave) {
    const std::vector<ExportFile> files = caveTherionFiles(noted);
    const std::string th = files[0].bytes;
    // The byte 0xFF, not UTF-8, comes out as U+FFFD (EF BF BD), and Therion's backslash as U+29F5,
    // each note line indented to the survey's depth.
    EXPECT_TRUE(contains(th,
                         "\n      # trip notes: Pushed the sump; vis 2 m\n"
                         "      # *fix P01.0 0 0 0\n      # # \"wet\" suits \xEF\xBF\xBD\n"
                         "      # end \u29F5\n"))
        << th;
    EXPECT_TRUE(contains(th, ", note: squeeze; *equate P01.1 P02.1 # \"tight\" \u29F5\n")) << th;
    EXPECT_TRUE(contains(th, "\n      # station 0: *end P02\n")) << th;
    EXPECT_TRUE(contains(th, "\n      # station 2: at the end \u29F5\n")) << th;
    EXPECT_EQ(withoutComments(th, '#'), withoutComments(caveTherionFiles(plain)[0].bytes, '#'));

    if (!installed("therion") || !installed("dump3d")) GTEST_SKIP() << "therion is not installed";
    // Appended to the generated config so therion writes a Survex .3d file that dump3d can read
    // back.
    const std::string model = "export model -fmt survex -o therion.3d\n";
    // The first export file is the survey data, kept under its own name; the second becomes the
    // config therion is run on.
    const std::vector<ExportFile> ours = {files[0], {"thconfig", files[1].bytes + model}};
    const ShellRun ourRun = run("noted", ours, "therion thconfig");
    ASSERT_EQ(ourRun.status, 0) << ourRun.output;
    const std::vector<ExportFile> plainFiles = caveTherionFiles(plain);
    const ShellRun theirs = run("plain", {plainFiles[0], {"thconfig", plainFiles[1].bytes + model}},
                                "therion thconfig");
    ASSERT_EQ(theirs.status, 0) << theirs.output;
    expectSameStations(stationsOf3d(dir / "noted" / "therion.3d"),
                       stationsOf3d(dir / "plain" / "therion.3d"));
}

TEST_F(CaveNotes, CompassFilesCarryTheNotesAndCavernPlacesTheSameCave) {
    const std::vector<ExportFile> files = caveCompassFiles(noted);
    const std::vector<ExportFile> plainFiles = caveCompassFiles(plain);
    ASSERT_EQ(files.size(), plainFiles.size());
    // Each line is the plain file's, with a survey's or a shot's comment
    // running on to its end.
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::vector<std::string> lines = linesOf(files[f].bytes);
        const std::vector<std::string> plainLines = linesOf(plainFiles[f].bytes);
        ASSERT_EQ(lines.size(), plainLines.size()) << files[f].name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = plainLines[i];
            // Stripping the carriage return lets the comment sit between the plain text and the
            // CRLF ending.
            const std::string stem = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
            EXPECT_TRUE(lines[i].starts_with(stem))
                << files[f].name << ":" << i << ": " << lines[i];
        }
    }
    const std::string trip1 = fileText(files, "Grotte_d_Essai-trip1.dat");
    const std::string trip2 = fileText(files, "Grotte_d_Essai-trip2.dat");
    // In Compass the trip notes' line breaks become "; " so the whole note stays on one line
    // ending in CRLF.
    EXPECT_TRUE(contains(trip1,
                         "; trip notes: Pushed the sump; vis 2 m; *fix P01.0 0 0 0; "
                         "# \"wet\" suits \xEF\xBF\xBD; end \\\r\n"))
        << trip1;
    EXPECT_TRUE(contains(trip1, " note: " + kShotNote + "\r\n")) << trip1;
    // The station's two note lines are joined with " / " onto the line of the shot from station 0.
    EXPECT_TRUE(contains(trip2, " note: station 0: B: low crawl / *end P02\r\n")) << trip2;

    if (!installed("cavern") || !installed("dump3d")) GTEST_SKIP() << "survex is not installed";
    // Cavern reads the first file, which names the per-trip data files it finds in the same
    // folder, and writes compass.3d.
    const ShellRun ours = run("noted", files, "cavern -o compass.3d '" + files[0].name + "'");
    ASSERT_EQ(ours.status, 0) << ours.output;
    EXPECT_FALSE(contains(ours.output, "error")) << ours.output;
    const ShellRun theirs =
        run("plain", plainFiles, "cavern -o compass.3d '" + plainFiles[0].name + "'");
    ASSERT_EQ(theirs.status, 0) << theirs.output;
    expectSameStations(stationsOf3d(dir / "noted" / "compass.3d"),
                       stationsOf3d(dir / "plain" / "compass.3d"));
}

}  // namespace
}  // namespace quavin::cave
