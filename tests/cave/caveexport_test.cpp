// What the whole-cave exports do with caves that are odd but possible: empty,
// a section without shots, joins and fixed points naming sections the cave
// does not have, sections of no trip, names with nothing safe in them. Each
// export still gives its files and the map still reads as a PDF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cavecompass.h"
#include "cavepdf.h"
#include "cavetherion.h"
#include "exportfixture.h"
#include "shellrun.h"

namespace quavin::cave {
namespace {

using quavin::test::installed;
using quavin::test::shell;

Cave oddCave() {
    Cave cave = test::joinedCave();
    cave.name = "???";
    cave.sections.push_back(test::caveSection(15, "P05", 99, {}));  // no shots, no such trip
    cave.joins.push_back({4, {15, 0}, {77, 3}});                    // a section not in the cave
    FixedPoint elsewhere;
    elsewhere.station = {88, 0};
    elsewhere.kind = FixedPoint::Kind::WaterSurface;
    cave.fixedPoints.push_back(elsewhere);
    return cave;
}

TEST(CaveExports, OddCavesStillGiveEveryFileAndAReadableMap) {
    const struct {
        const char* name;
        Cave cave;
    } cases[] = {{"empty", Cave{}}, {"odd", oddCave()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ExportFile> therion = caveTherionFiles(c.cave);
        ASSERT_EQ(therion.size(), 2u);
        EXPECT_TRUE(therion[0].bytes.ends_with("endsurvey\n"));
        const std::vector<ExportFile> compass = caveCompassFiles(c.cave);
        ASSERT_FALSE(compass.empty());
        EXPECT_TRUE(compass[0].name.ends_with(".mak"));
        for (const ExportFile& file : compass) {
            EXPECT_EQ(file.name.find('/'), std::string::npos) << file.name;
        }
        CaveResult result;
        result.legs.push_back({3, 7, 11, 0});  // stations the result does not have
        const std::string pdf = caveMapPdf(c.cave, result, MapScale::OneTo1000);
        EXPECT_TRUE(pdf.starts_with("%PDF-1.6\n"));
        EXPECT_NE(pdf.find("/PrintScaling /None"), std::string::npos) << "printed at actual size";
        EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
        if (installed("pdfinfo")) {
            const std::string path =
                ::testing::TempDir() + "odd-" + std::to_string(::getpid()) + ".pdf";
            std::ofstream(path, std::ios::binary) << pdf;
            const auto info = shell("pdfinfo '" + path + "'");
            EXPECT_EQ(info.status, 0) << info.output;
            EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
            std::filesystem::remove(path);
        }
    }
    EXPECT_EQ(caveTherionFiles(Cave{})[0].name, "cave.th");
    EXPECT_EQ(caveTherionFiles(oddCave())[0].name, "___.th");
    // The join to a section the cave lacks is left out, not written half.
    EXPECT_EQ(caveTherionFiles(oddCave())[0].bytes.find("equate 0@P05"), std::string::npos);
}

}  // namespace
}  // namespace quavin::cave
