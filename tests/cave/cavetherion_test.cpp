// The Therion export of a whole cave: the real therion makes the PDF map from
// it, and its station positions equal cavern's for the same cave to 1 cm.
#include "cavetherion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exportfixture.h"
#include "positions.h"
#include "shellrun.h"
#include "syntheticcave.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;
using test::Point;
using test::stationsOf3d;

class TherionFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-cavetherion-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string text(const std::vector<ExportFile>& files, const std::string& name) {
        for (const ExportFile& file : files) {
            if (file.name == name) return file.bytes;
        }
        ADD_FAILURE() << "no file " << name;
        return {};
    }
    fs::path dir;
};

TEST_F(TherionFolder, WritesTheCaveAndAThconfigForTheMap) {
    const std::vector<ExportFile> files = caveTherionFiles(test::joinedCave(), 1000);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "Grotte d'Essai.th");
    EXPECT_EQ(files[1].name, "thconfig");
    const std::string th = files[0].bytes;
    for (const std::string line : {
             "survey Grotte_d_Essai -title \"Grotte d'Essai\"\n",
             "  survey A_B -title \"A B\"\n",
             "      team \"Ann 'Ace'/Smith\" tape notes\n",
             "      # Ann 'Ace'/Smith also: Diver\n",
             "      team \"Zed\"\n",
             "      declination 2.00 deg\n",
             "      calibrate length -0.100\n",
             "      calibrate compass 1.50\n",
             "      calibrate depth -0.300 -1\n",
             "      # declination not set: bearings are magnetic, uncorrected\n"
             "      declination 0 deg\n",
             "      station 0 \"Entrance\"\n",
             "    equate 2@P03 3@P01\n",
             "    fix 0@P01 0.000 0.000 350.000\n",
             // joined to nothing: at the origin, its depth below the surface
             "    fix 0@A_B 0.000 0.000 -1.000\n",
         }) {
        EXPECT_NE(th.find(line), std::string::npos) << line << "in\n" << th;
    }
    EXPECT_NE(files[1].bytes.find("scale 1 1000\n"), std::string::npos) << files[1].bytes;
    EXPECT_NE(files[1].bytes.find("source \"Grotte d'Essai.th\"\n"), std::string::npos)
        << files[1].bytes;
}

// Therion reads a person as "Given names/Surname": a surname with a particle
// keeps it, and therion takes every one of these.
TEST_F(TherionFolder, TeamNamesOfSeveralWordsAreSplitBeforeTheSurname) {
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"Bob", "Bob"},
        {"Ann Bee", "Ann Bee"},
        {"Ann Mary Smith", "Ann Mary/Smith"},
        {"Jos\u00e9 van der Berg", "Jos\u00e9/van der Berg"},
        {"Maria de la Cruz", "Maria/de la Cruz"},
        {"Ludwig Van Beethoven", "Ludwig/Van Beethoven"},
        {"Jean Paul Le Roux", "Jean Paul/Le Roux"},
        {"Anna Maria Hedwig von Berg", "Anna Maria Hedwig/von Berg"},
    };
    Cave cave = test::joinedCave();
    cave.trips[0].team.clear();
    for (const auto& c : cases) cave.trips[0].team.push_back({c.name, {"tape"}});
    const std::vector<ExportFile> files = caveTherionFiles(cave, 1000);
    for (const auto& c : cases) {
        const std::string line = std::string("      team \"") + c.written + "\" tape\n";
        EXPECT_NE(files[0].bytes.find(line), std::string::npos) << line << "in\n" << files[0].bytes;
    }
    if (!installed("therion")) GTEST_SKIP() << "therion is not installed";
    for (const ExportFile& file : files) write(file.name, file.bytes);
    const ShellRun run = shell("cd '" + dir.string() + "' && therion thconfig");
    EXPECT_EQ(run.status, 0) << run.output;
}

// therion's own model of the cave, read back through a .3d file: the one
// format both processors write, read by one reader (dump3d).
std::map<std::string, Point> therionStations(const fs::path& dir) {
    const ShellRun run = shell("cd '" + dir.string() + "' && therion thconfig");
    EXPECT_EQ(run.status, 0) << run.output;
    return stationsOf3d(dir / "therion.3d");
}

// A local cave with a loop that does not close (therion and cavern close it
// alike), and one in UTM 33N with automatic declination and a sump held by its
// water surface.
TEST_F(TherionFolder, TherionMakesTheMapAndPlacesEveryStationAsTheProgramDoes) {
    if (!installed("therion") || !installed("cavern") || !installed("dump3d")) {
        GTEST_SKIP() << "therion and survex are not installed";
    }
    const struct {
        const char* name;
        Cave cave;
    } cases[] = {{"joined", test::joinedCave()}, {"surveyed", test::surveyedCave()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<ExportFile> files = caveTherionFiles(c.cave);
        for (const ExportFile& file : files) write(file.name, file.bytes);
        write("thconfig", files[1].bytes + "export model -fmt survex -o therion.3d\n");
        const std::map<std::string, Point> theirs = therionStations(dir);
        const std::string stem = caveFileStem(c.cave);  // the survey's name in therion
        const std::string map = caveFileName(c.cave) + "-plan.pdf";
        ASSERT_TRUE(fs::exists(dir / map));
        EXPECT_GT(fs::file_size(dir / map), 1000u);

        const std::size_t compared =
            test::expectSamePlaces(c.cave, theirs, [&](const StationRef& ref) {
                const CaveSection* section = findSection(c.cave, ref.sectionId);
                return stem + "." + section->surveyName + "." + std::to_string(ref.station);
            });
        EXPECT_EQ(compared, theirs.size()) << "every station of therion's model compared";
    }
}

// Ten thousand shots: therion still makes the map (pdfTeX's memory would not
// hold a mark for every station).
TEST_F(TherionFolder, TherionMakesTheMapOfALargeCave) {
    if (!installed("therion")) GTEST_SKIP() << "therion is not installed";
    const Cave large = quavin::test::syntheticCave({500, 10000, 50, 1});
    const std::vector<ExportFile> files = caveTherionFiles(large, 2000);
    for (const ExportFile& file : files) write(file.name, file.bytes);
    EXPECT_NE(files[1].bytes.find("symbol-hide point station\n"), std::string::npos);
    EXPECT_EQ(caveTherionFiles(test::joinedCave())[1].bytes.find("symbol-hide"), std::string::npos);
    const ShellRun run = shell("cd '" + dir.string() + "' && therion thconfig");
    EXPECT_EQ(run.status, 0) << run.output.substr(
        run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    EXPECT_TRUE(fs::exists(dir / (caveFileStem(large) + "-plan.pdf")));
}

}  // namespace
}  // namespace quavin::cave
