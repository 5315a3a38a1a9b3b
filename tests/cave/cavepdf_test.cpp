// The printed cave map: true to scale as an independent PDF reader measures
// it (poppler's pdftoppm rasterises the page at 10 pixels per millimetre),
// the sheet it chooses, and the title block as pdftotext reads it.
#include "cavepdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exportfixture.h"
#include "shellrun.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;

ResultStation station(const std::string& name, double east, double north, bool fixed = false) {
    ResultStation s;
    s.name = name;
    s.position = {east, north, 0.0};
    s.fixed = fixed;
    return s;
}

ResultLeg legBetween(std::size_t from, std::size_t to, int64_t sectionId) {
    ResultLeg leg;
    leg.from = from;
    leg.to = to;
    leg.sectionId = sectionId;
    return leg;
}

// The joined cave as processing would place it (positions from cavern).
CaveResult joinedResult() {
    CaveResult r;
    r.closedBySurvex = true;
    r.stations = {station("Entrance", 0, 0, true), station("P01.1", 10.1, -0.09),
                  station("P01.2", 10.18, 9.56),   station("P01.3", 15.86, 15.04),
                  station("P02.1", 10.23, 4.42),   station("P02.2", 4.14, 4.31),
                  station("P03.1", 10.03, 9.8),    station("A_B.0", 0, 0, true),
                  station("A_B.1", 0.67, 3.81)};
    r.legs = {legBetween(0, 1, 11), legBetween(1, 2, 11), legBetween(2, 3, 11),
              legBetween(2, 4, 12), legBetween(4, 5, 12), legBetween(5, 6, 13),
              legBetween(6, 3, 13), legBetween(7, 8, 14)};
    return r;
}

class MapFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-cavepdf-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& bytes) {
        const fs::path file = dir / "map.pdf";
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path dir;
};

// The horizontal run, in pixels, of the first section's colour in a P6 image.
int colourRun(const fs::path& ppm) {
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    EXPECT_EQ(magic, "P6");
    std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    int first = width, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(&pixels[(y * width + x) * 3]);
            if (std::abs(p[0] - 228) < 30 && std::abs(p[1] - 26) < 30 && std::abs(p[2] - 28) < 30) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return last - first + 1;
}

TEST_F(MapFolder, ALegMeasuresOnPaperItsLengthAtTheScale) {
    if (!installed("pdftoppm") || !installed("pdfinfo")) {
        GTEST_SKIP() << "pdftoppm and pdfinfo (Debian package poppler-utils) are not installed";
    }
    Cave cave = test::joinedCave();
    CaveResult result;
    result.stations = {station("P01.0", 0, 0, true), station("P01.1", 10, 0)};
    result.legs = {legBetween(0, 1, 11)};
    const struct {
        MapScale scale;
        double millimetres;
    } cases[] = {{MapScale::OneTo200, 50.0},
                 {MapScale::OneTo500, 20.0},
                 {MapScale::OneTo1000, 10.0},
                 {MapScale::OneTo2000, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.scale));
        const fs::path pdf = write(caveMapPdf(cave, result, c.scale));
        const ShellRun info = shell("pdfinfo '" + pdf.string() + "'");
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        // 254 dots per inch: 10 pixels per millimetre of paper.
        const ShellRun raster = shell("pdftoppm -r 254 -singlefile '" + pdf.string() + "' '" +
                                      (dir / "page").string() + "'");
        ASSERT_EQ(raster.status, 0) << raster.output;
        EXPECT_NEAR(colourRun(dir / "page.ppm") / 10.0, c.millimetres, 0.2);
    }
}

TEST_F(MapFolder, TheTitleBlockNamesCaveDatesTeamDeclinationAndScale) {
    if (!installed("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Cave joined = test::joinedCave();
    joined.name = "Gouffre Müller (Ost)";
    Cave surveyed = test::surveyedCave();
    CaveResult unclosed = joinedResult();
    unclosed.closedBySurvex = false;
    const struct {
        Cave cave;
        CaveResult result;
        std::vector<std::string> lines;
    } cases[] = {
        {joined,
         joinedResult(),
         {"Gouffre Müller (Ost)", "Plan, scale 1:500, grid 10 m, local grid",
          "Surveyed 2023-06-05, 2023-06-06", "Team: Ann \"Ace\" Smith, Bob",
          "Declination 2.00 deg; not set for some trips", "Loops closed by Survex", "Scale 1:500",
          "Entrance", "P01.3", "A_B.1"}},
        {surveyed,
         unclosed,
         {"Sump", "EPSG:32633", "Surveyed 2023-06-05", "Team: not recorded",
          "Declination automatic, not applied", "Loops not closed (Survex not used)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cave.name);
        const fs::path pdf = write(caveMapPdf(c.cave, c.result, MapScale::OneTo500));
        const ShellRun text = shell("pdftotext '" + pdf.string() + "' -");
        ASSERT_EQ(text.status, 0) << text.output;
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.output.find(line), std::string::npos) << line << " in\n" << text.output;
        }
    }
    const std::string notSet = caveMapPdf(test::joinedCave(), joinedResult(), MapScale::OneTo500);
    EXPECT_EQ(notSet.find("Declination not set"), std::string::npos);
    Cave none = test::joinedCave();
    none.trips[0].calibration.declination = Calibration::Declination::NotSet;
    EXPECT_NE(caveMapPdf(none, joinedResult(), MapScale::OneTo500).find("(Declination not set)"),
              std::string::npos);
}

// The x, in points, where the page writes `text`.
double textX(const std::string& pdf, const std::string& text) {
    const std::size_t at = pdf.find("(" + text + ") Tj");
    if (at == std::string::npos) return -1.0;
    const std::size_t bt = pdf.rfind("Tf ", at);
    return std::stod(pdf.substr(bt + 3, at - bt - 3));
}

// A_B is joined to nothing: cavern hangs it from its own origin, which is
// where the entrance is. Drawn there it would read as a branch of the cave.
TEST_F(MapFolder, ASectionJoinedToNothingIsDrawnApartInGreyAndMarkedNotConnected) {
    if (!installed("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    CaveResult result = joinedResult();
    result.stations[0].refs = {{11, 0}};
    result.stations[7].refs = {{14, 0}};
    result.stations[8].refs = {{14, 1}};
    result.stations[7].fixed = false;
    result.unconnectedSections = {14};
    const std::string pdf = caveMapPdf(test::joinedCave(), result, MapScale::OneTo500);
    const ShellRun text = shell("pdftotext '" + write(pdf).string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("not connected: A_B"), std::string::npos) << text.output;
    // East of the easternmost tied station, a 10 m gap (20 mm at 1:500) away.
    const double mm = 72.0 / 25.4;
    EXPECT_NEAR(textX(pdf, "A_B.0") - textX(pdf, "P01.3"), 10.0 * 2.0 * mm, 0.01);
    EXPECT_NE(pdf.find("0.600 0.600 0.600 RG"), std::string::npos);

    const std::string tied = caveMapPdf(test::joinedCave(), joinedResult(), MapScale::OneTo500);
    EXPECT_EQ(tied.find("not connected"), std::string::npos);
    EXPECT_EQ(tied.find("0.600 0.600 0.600 RG"), std::string::npos);
}

TEST(CaveMapSheet, IsTheSmallestIsoSheetThatHoldsThePlanElseTheCavesOwnSize) {
    const struct {
        double east, north;
        MapScale scale;
        const char* sheet;
    } cases[] = {
        {10, 10, MapScale::OneTo500, "A4"},
        {80, 60, MapScale::OneTo500, "A4"},
        {170, 60, MapScale::OneTo500, "A3 landscape"},
        {300, 100, MapScale::OneTo500, "A1 landscape"},
        {300, 100, MapScale::OneTo2000, "A4"},
        {100, 500, MapScale::OneTo500, "A0"},
        {5000, 200, MapScale::OneTo200, "custom"},
    };
    for (const auto& c : cases) {
        CaveResult result;
        result.stations = {station("a", 0, 0), station("b", c.east, c.north)};
        EXPECT_EQ(mapSheet(result, c.scale).name, c.sheet) << c.east << " x " << c.north;
    }
    CaveResult huge;
    huge.stations = {station("a", 0, 0), station("b", 5000, 200)};
    const MapSheet sheet = mapSheet(huge, MapScale::OneTo200);
    EXPECT_GE(sheet.width, 5000 * 5.0);
    EXPECT_GE(sheet.height, 200 * 5.0);
}

// Crowded stations keep their names apart; stations without a position (a
// failed projection) are left out rather than drawn at nonsense coordinates.
TEST(CaveMapPdf, NamesThatWouldCoverAnotherAreLeftOutAndNonFiniteStationsSkipped) {
    CaveResult crowded;
    for (int i = 0; i < 50; ++i) {
        crowded.stations.push_back(station("D" + std::to_string(i), i * 0.1, 0.0));
        if (i > 0) crowded.legs.push_back(legBetween(i - 1, i, 11));
    }
    crowded.stations.push_back(station("Lost", std::nan(""), 1.0));
    crowded.legs.push_back(legBetween(49, 50, 11));
    const std::string pdf = caveMapPdf(test::joinedCave(), crowded, MapScale::OneTo500);
    int names = 0;
    for (int i = 0; i < 50; ++i) {
        names += pdf.find("(D" + std::to_string(i) + ") Tj") != std::string::npos;
    }
    EXPECT_GE(names, 1);
    EXPECT_LT(names, 20);
    EXPECT_EQ(pdf.find("nan"), std::string::npos);
    EXPECT_EQ(pdf.find("(Lost)"), std::string::npos);
}

}  // namespace
}  // namespace quavin::cave
