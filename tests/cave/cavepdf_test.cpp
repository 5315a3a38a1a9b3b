// The printed cave map: true to scale as an independent PDF reader measures
// it (poppler's pdftoppm rasterises the page at 10 pixels per millimetre),
// the sheet it chooses, and the title block as pdftotext reads it.
#include "cavepdf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "cavepalette.h"
#include "exportfixture.h"
#include "shellrun.h"
#include "truetypefont.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;

// Builds a station at the given east and north with up fixed at 0, so every map in these tests is
// a flat plan; `fixed` marks a station held in place.
ResultStation station(const std::string& name, double east, double north, bool fixed = false) {
    ResultStation s;
    s.name = name;
    s.position = {east, north, 0.0};
    s.fixed = fixed;
    return s;
}

// `from` and `to` are indices into the result's stations vector. `sectionId` ties the leg to a
// section, and sections are what the page colours.
ResultLeg legBetween(std::size_t from, std::size_t to, int64_t sectionId) {
    ResultLeg leg;
    leg.from = from;
    leg.to = to;
    leg.sectionId = sectionId;
    return leg;
}

// The joined cave as processing would place it (positions from cavern).
CaveResult joinedResult() {
    // With this flag set, the title block reads "Loops closed by Survex". The second title-block
    // case clears it to get the "not closed" line.
    CaveResult r;
    r.closedBySurvex = true;
    // Entrance and A_B.0 both sit fixed at the origin. A_B.0 and A_B.1 (indices 7 and 8) form
    // section 14 on their own. Sections 11, 12 and 13 link the other stations into one network.
    r.stations = {station("Entrance", 0, 0, true), station("P01.1", 10.1, -0.09),
                  station("P01.2", 10.18, 9.56),   station("P01.3", 15.86, 15.04),
                  station("P02.1", 10.23, 4.42),   station("P02.2", 4.14, 4.31),
                  station("P03.1", 10.03, 9.8),    station("A_B.0", 0, 0, true),
                  station("A_B.1", 0.67, 3.81)};
    // Section 11 runs Entrance→P01.1→P01.2→P01.3. Section 12 branches from P01.2 to P02.2. Section
    // 13 returns from P02.2 to P01.3, closing a loop. Leg 7–8 is section 14 alone.
    r.legs = {legBetween(0, 1, 11), legBetween(1, 2, 11), legBetween(2, 3, 11),
              legBetween(2, 4, 12), legBetween(4, 5, 12), legBetween(5, 6, 13),
              legBetween(6, 3, 13), legBetween(7, 8, 14)};
    return r;
}

// `text` as the page writes it in the regular font: glyph numbers in hex
// when DejaVu Sans is embedded, else a Helvetica string.
std::string shown(const std::string& text) {
    // The font is static, so it is loaded once per test binary. When DejaVu Sans is absent the
    // optional is empty and the page is expected to use Helvetica literal strings.
    static const std::optional<TrueTypeFont> font = TrueTypeFont::load(MapFontFiles{}.regular);
    // The text goes in unescaped, so this matches the page only for text with no parentheses or
    // backslashes, which is all the tests pass here.
    if (!font) return "(" + text + ")";
    std::string out = "<";
    // Text is mapped byte by byte, not by code point, so only ASCII text gets the glyphs the page
    // uses. The cast keeps bytes above 127 from turning negative.
    for (const char c : text) {
        char hex[8];
        // Four uppercase hex digits per glyph: glyph 36 becomes "0024".
        std::snprintf(hex, sizeof hex, "%04X", font->glyph(static_cast<unsigned char>(c)));
        out += hex;
    }
    return out + ">";
}

// Each test gets a folder named after the process ID, so concurrent test processes keep apart. The
// folder is removed whole in TearDown.
class MapFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-cavepdf-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Every call writes the same map.pdf, replacing the previous map. That is why each loop
    // iteration rasterises or reads its file before the next write.
    fs::path write(const std::string& bytes) {
        const fs::path file = dir / "map.pdf";
        // The temporary stream is closed, and so flushed, at the end of this statement, before any
        // poppler tool opens the file.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path dir;
};

// The horizontal run, in pixels, of the first section's colour in the upper
// half of a P6 image (the map, above the legend at the sheet's foot).
int colourRun(const fs::path& ppm) {
    // Colour index 0 is the first section's colour. In the single-leg test that is the only
    // section drawn.
    const MapColour colour = sectionColour(0);
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Skips the single whitespace byte that separates the header from the binary pixels.
    in.get();
    EXPECT_EQ(magic, "P6");
    // Three bytes per pixel, which holds only while the maximum value is below 256.
    std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // Starts as an empty range. If no pixel matches, the function returns -1 - width + 1 = -width,
    // and the length check fails.
    int first = width, last = -1;
    // Only the upper half is scanned, so colour swatches in the legend at the sheet's foot are not
    // counted.
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(&pixels[(y * width + x) * 3]);
            // Accepts pixels within 11 levels of the colour on every channel, so lightly shaded
            // edge pixels still count.
            if (std::abs(p[0] - colour.r) < 12 && std::abs(p[1] - colour.g) < 12 &&
                std::abs(p[2] - colour.b) < 12) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    // The run is inclusive: matches from x=100 to x=599 give 500 pixels, which is 50 mm at 10
    // pixels per millimetre.
    return last - first + 1;
}

TEST_F(MapFolder, ALegMeasuresOnPaperItsLengthAtTheScale) {
    // Skips rather than fails when poppler is absent.
    if (!installed("pdftoppm") || !installed("pdfinfo")) {
        GTEST_SKIP() << "pdftoppm and pdfinfo (Debian package poppler-utils) are not installed";
    }
    Cave cave = test::joinedCave();
    CaveResult result;
    // One 10 m leg due east. At 1:200 that is 10 000 mm / 200 = 50 mm of paper; at 1:500, 20 mm.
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
        // Labels any failure with the scale's enum value.
        SCOPED_TRACE(static_cast<int>(c.scale));
        const fs::path pdf = write(caveMapPdf(cave, result, c.scale));
        // The path is single-quoted for the shell. The temp path built from the process ID
        // contains no quote.
        const ShellRun info = shell("pdfinfo '" + pdf.string() + "'");
        ASSERT_EQ(info.status, 0) << info.output;
        // A plan 10 m across fits on A4, so every scale must pick the A4 page. "Error" would
        // appear if pdfinfo complained about the file's structure.
        EXPECT_NE(info.output.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
        // 254 dots per inch: 10 pixels per millimetre of paper.
        const ShellRun raster = shell("pdftoppm -r 254 -singlefile '" + pdf.string() + "' '" +
                                      (dir / "page").string() + "'");
        ASSERT_EQ(raster.status, 0) << raster.output;
        // Dividing pixels by 10 gives millimetres. The 0.2 mm tolerance is two pixels.
        EXPECT_NEAR(colourRun(dir / "page.ppm") / 10.0, c.millimetres, 0.2);
    }
}

TEST_F(MapFolder, TheTitleBlockNamesCaveDatesTeamDeclinationAndScale) {
    if (!installed("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Cave joined = test::joinedCave();
    // The name has non-ASCII letters and parentheses, and the first case expects it back exactly
    // from pdftotext.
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
        // Each expected line is only searched as a substring of the extracted text; their order is
        // not checked.
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.output.find(line), std::string::npos) << line << " in\n" << text.output;
        }
    }
    // Searches the raw PDF bytes, not extracted text, for the plain phrase.
    const std::string notSet = caveMapPdf(test::joinedCave(), joinedResult(), MapScale::OneTo500);
    EXPECT_EQ(notSet.find("Declination not set"), std::string::npos);
    Cave none = test::joinedCave();
    // Only the first trip loses its declination. The phrase is then expected in the page's own
    // encoding, as `shown` builds it.
    none.trips[0].calibration.declination = Calibration::Declination::NotSet;
    EXPECT_NE(
        caveMapPdf(none, joinedResult(), MapScale::OneTo500).find(shown("Declination not set")),
        std::string::npos);
}

// The x, in points, where the page writes `text`.
double textX(const std::string& pdf, const std::string& text) {
    // Finds the string operand written just before "Tj". It then takes the first number after the
    // nearest earlier "Tf " as the x. stod stops at the first character that cannot continue a
    // number, so anything after it is ignored.
    const std::size_t at = pdf.find(shown(text) + " Tj");
    // -1 marks text not on the page; two misses give a difference of 0, which fails the distance
    // check.
    if (at == std::string::npos) return -1.0;
    const std::size_t bt = pdf.rfind("Tf ", at);
    return std::stod(pdf.substr(bt + 3, at - bt - 3));
}

// A_B is joined to nothing: cavern hangs it from its own origin, which is
// where the entrance is. Drawn there it would read as a branch of the cave.
TEST_F(MapFolder, ASectionJoinedToNothingIsDrawnApartInGreyAndMarkedNotConnected) {
    if (!installed("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    CaveResult result = joinedResult();
    // `refs` record which section and station index each result station came from: the entrance is
    // section 11, index 0, and the A_B stations are section 14.
    result.stations[0].refs = {{11, 0}};
    result.stations[7].refs = {{14, 0}};
    result.stations[8].refs = {{14, 1}};
    // With A_B.0 no longer fixed and section 14 listed as unconnected, the section must be placed
    // apart from the cave rather than at the origin.
    result.stations[7].fixed = false;
    result.unconnectedSections = {14};
    const std::string pdf = caveMapPdf(test::joinedCave(), result, MapScale::OneTo500);
    const ShellRun text = shell("pdftotext '" + write(pdf).string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("not connected: A_B"), std::string::npos) << text.output;
    // East of the easternmost tied station, a 10 m gap (20 mm at 1:500) away.
    const double mm = 72.0 / 25.4;
    EXPECT_NEAR(textX(pdf, "A_B.0") - textX(pdf, "P01.3"), 10.0 * 2.0 * mm, 0.01);
    // "RG" sets the stroke colour; this grey must appear only when a section is unconnected.
    EXPECT_NE(pdf.find("0.600 0.600 0.600 RG"), std::string::npos);

    // The unmodified result lists no unconnected sections, so neither the note nor the grey may
    // appear.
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
        // The plan's extent is the box from the origin to the second station.
        result.stations = {station("a", 0, 0), station("b", c.east, c.north)};
        // At 1:500, 170 × 60 m is 340 × 120 mm, too wide for A4 either way, so A3 landscape. 300 ×
        // 100 m is 600 × 200 mm, just over A2's 594 mm, so A1 landscape.
        EXPECT_EQ(mapSheet(result, c.scale).name, c.sheet) << c.east << " x " << c.north;
    }
    CaveResult huge;
    huge.stations = {station("a", 0, 0), station("b", 5000, 200)};
    const MapSheet sheet = mapSheet(huge, MapScale::OneTo200);
    // 1:200 is 5 mm of paper per metre, so the custom sheet must be at least 25 000 × 1000 mm.
    // This shows its size is in millimetres.
    EXPECT_GE(sheet.width, 5000 * 5.0);
    EXPECT_GE(sheet.height, 200 * 5.0);
}

// Crowded stations keep their names apart; stations without a position (a
// failed projection) are left out rather than drawn at nonsense coordinates.
TEST(CaveMapPdf, NamesThatWouldCoverAnotherAreLeftOutAndNonFiniteStationsSkipped) {
    CaveResult crowded;
    for (int i = 0; i < 50; ++i) {
        // The stations are 0.1 m apart, which is 0.2 mm at 1:500, far closer than a name is wide.
        crowded.stations.push_back(station("D" + std::to_string(i), i * 0.1, 0.0));
        if (i > 0) crowded.legs.push_back(legBetween(i - 1, i, 11));
    }
    // A NaN east stands for a failed projection. The leg from D49 still links to it.
    crowded.stations.push_back(station("Lost", std::nan(""), 1.0));
    crowded.legs.push_back(legBetween(49, 50, 11));
    const std::string pdf = caveMapPdf(test::joinedCave(), crowded, MapScale::OneTo500);
    int names = 0;
    for (int i = 0; i < 50; ++i) {
        // Adds 1 for each name found in the page's own encoding.
        names += pdf.find(shown("D" + std::to_string(i)) + " Tj") != std::string::npos;
    }
    // At least one name survives, but fewer than 20, so most overlapping names are dropped.
    EXPECT_GE(names, 1);
    EXPECT_LT(names, 20);
    // No "nan" anywhere shows the bad coordinate reached neither a drawing operator nor any text.
    EXPECT_EQ(pdf.find("nan"), std::string::npos);
    EXPECT_EQ(pdf.find(shown("Lost")), std::string::npos);
}

// Names keep their letters whatever the script: DejaVu Sans is embedded
// (whole, with the widths and the ToUnicode map of the glyphs used), so
// pdftotext reads back exactly what the caver typed.
TEST_F(MapFolder, NamesKeepLettersOfAnyScriptInTheEmbeddedFont) {
    if (!installed("pdftotext") || !installed("pdffonts") || !installed("pdfinfo")) {
        GTEST_SKIP() << "pdftotext, pdffonts and pdfinfo (poppler-utils) are not installed";
    }
    // Both regular and bold files are needed, or the Helvetica path would be tested instead.
    if (!TrueTypeFont::load(MapFontFiles{}.regular) || !TrueTypeFont::load(MapFontFiles{}.bold)) {
        GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core) is not installed";
    }
    Cave cave = test::joinedCave();
    cave.name = "Jaskinia Łokietka – Šotor";
    CaveResult result = joinedResult();
    // Cyrillic and Greek names replace P01.3 and P01.1.
    result.stations[3].name = "Пещера.Ж3";
    result.stations[1].name = "Σπήλαιο.Ω1";
    std::vector<std::string> notes;
    const fs::path pdf = write(caveMapPdf(cave, result, MapScale::OneTo500, &notes));
    // The streamed note is evaluated only when the check fails, that is, when `notes` has an
    // entry.
    EXPECT_TRUE(notes.empty()) << notes.front();
    const ShellRun text = shell("pdftotext '" + pdf.string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    for (const char* name : {"Jaskinia Łokietka – Šotor", "Пещера.Ж3", "Σπήλαιο.Ω1", "Entrance",
                             "Team: Ann \"Ace\" Smith, Bob"}) {
        EXPECT_NE(text.output.find(name), std::string::npos) << name << " in\n" << text.output;
    }
    const ShellRun fonts = shell("pdffonts '" + pdf.string() + "'");
    ASSERT_EQ(fonts.status, 0) << fonts.output;
    for (const char* font : {"DejaVuSans ", "DejaVuSans-Bold "}) {
        const std::size_t at = fonts.output.find(font);
        ASSERT_NE(at, std::string::npos) << font << " in\n" << fonts.output;
        // The row runs from the font's name to the end of its line.
        const std::string row = fonts.output.substr(at, fonts.output.find('\n', at) - at);
        EXPECT_NE(row.find("CID TrueType"), std::string::npos) << row;
        EXPECT_NE(row.find("Identity-H"), std::string::npos) << row;
        // name, type (two words), encoding, embedded, subset, ToUnicode, object
        std::istringstream words(row);
        // Splits on whitespace. The type and the object number each span two words, giving nine
        // columns; column 4 is "embedded" and column 6 is "ToUnicode".
        std::vector<std::string> columns{std::istream_iterator<std::string>(words), {}};
        ASSERT_EQ(columns.size(), 9u) << row;
        EXPECT_EQ(columns[4], "yes") << row;
        EXPECT_EQ(columns[6], "yes") << row;
    }
    EXPECT_EQ(fonts.output.find("Helvetica"), std::string::npos) << fonts.output;
    const ShellRun info = shell("pdfinfo '" + pdf.string() + "'");
    // pdfinfo's Title line must show the cave name with its accented letters intact.
    EXPECT_NE(info.output.find("Jaskinia Łokietka – Šotor"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Error"), std::string::npos) << info.output;
}

// Without a usable font file the map is still written, in Helvetica, with
// "?" for the letters it lacks, and a note says why.
TEST_F(MapFolder, AMissingOrDamagedFontFileFallsBackToHelveticaAndSaysSo) {
    if (!installed("pdftotext") || !installed("pdffonts")) {
        GTEST_SKIP() << "pdftotext and pdffonts (poppler-utils) are not installed";
    }
    const std::optional<TrueTypeFont> dejaVu = TrueTypeFont::load(MapFontFiles{}.regular);
    const fs::path cut = dir / "cut.ttf";
    std::ofstream(cut, std::ios::binary)
        << (dejaVu ? dejaVu->bytes().substr(0, 4000) : std::string("\0\1\0\0", 4));
    ASSERT_FALSE(TrueTypeFont::load(cut.string()));
    Cave cave = test::joinedCave();
    cave.name = "Jaskinia Łokietka – Šotor";
    const std::string missing = (dir / "none.ttf").string();
    std::vector<std::string> notes;
    const std::string bytes =
        caveMapPdf(cave, joinedResult(), MapScale::OneTo500, &notes, {missing, cut.string()});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find(missing), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find(cut.string()), std::string::npos) << notes[1];
    const fs::path pdf = write(bytes);
    const ShellRun text = shell("pdftotext '" + pdf.string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    // Ł, the en dash and Š each come back as a single "?".
    EXPECT_NE(text.output.find("Jaskinia ?okietka ? ?otor"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("P01.3"), std::string::npos) << text.output;
    const ShellRun fonts = shell("pdffonts '" + pdf.string() + "'");
    EXPECT_NE(fonts.output.find("Helvetica-Bold"), std::string::npos) << fonts.output;
    EXPECT_EQ(fonts.output.find("DejaVu"), std::string::npos) << fonts.output;
}

// DejaVu Sans maps characters twice, by ranges of the whole of Unicode and by
// segments of its first 65536 characters; hiding the first makes the reader
// use the second, and both must find the same glyphs.
TEST(TrueTypeFont, BothCharacterMapFormatsFindTheSameGlyphs) {
    const std::optional<TrueTypeFont> font = TrueTypeFont::load(MapFontFiles{}.regular);
    if (!font) GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core) is not installed";
    // A mutable copy of the font, so cmap records can be rewritten without touching `font`.
    std::string bytes = font->bytes();
    // Each (platform, encoding) record of a format-12 table becomes platform 2,
    // which the reader does not take for Unicode.
    const auto u16 = [&bytes](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) << 8 |
                                     static_cast<unsigned char>(bytes[at + 1]));
    };
    const auto u32 = [&u16](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::size_t cmap = 0;
    // The table count is at offset 4. Each 16-byte directory record from offset 12 holds a tag, a
    // checksum, and the table's offset at +8.
    for (std::size_t i = 0; i < u16(4); ++i) {
        if (bytes.compare(12 + i * 16, 4, "cmap") == 0) cmap = u32(12 + i * 16 + 8);
    }
    ASSERT_NE(cmap, 0u);
    int hidden = 0;
    // cmap: the subtable count is at +2, then 8-byte records from +4, each holding platform,
    // encoding and, at +4, an offset from the cmap start to the subtable. The subtable starts with
    // its format.
    for (std::size_t i = 0; i < u16(cmap + 2); ++i) {
        const std::size_t record = cmap + 4 + i * 8;
        if (u16(cmap + u32(record + 4)) == 12) {
            // Overwrites the big-endian platform ID with 2.
            bytes[record] = 0;
            bytes[record + 1] = 2;
            ++hidden;
        }
    }
    ASSERT_GT(hidden, 0);
    // Parsed from the altered bytes, so this reader can find glyphs only through the format-4
    // segments.
    const std::optional<TrueTypeFont> segments = TrueTypeFont::parse(bytes);
    ASSERT_TRUE(segments);
    // The characters span several scripts, plus U+FFFF and the unassigned U+0378. Both readers
    // must agree on all of them, including on glyph 0 for missing ones.
    for (const char32_t c : std::u32string(U" AZaz09?Łłőő–ŠЖжΩωחشก€\uffff\u0378")) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(segments->glyph(c), font->glyph(c));
        EXPECT_EQ(segments->advance(segments->glyph(c)), font->advance(font->glyph(c)));
    }
    EXPECT_NE(font->glyph(U'Ł'), 0);
    EXPECT_EQ(font->glyph(U'\u0378'), 0);  // unassigned
    // A character beyond the first 65536 gets glyph 0.
    EXPECT_EQ(font->glyph(U'\U00020000'), 0);
    // DejaVu Sans: 2048 units to the em, "A" 1401 units wide.
    EXPECT_EQ(font->unitsPerEm(), 2048);
    // Advances are scaled to 1000 units per em: 1401 × 1000 / 2048 ≈ 684.08.
    EXPECT_NEAR(font->advance(font->glyph(U'A')), 1401 * 1000.0 / 2048, 1e-9);
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{11}, std::size_t{300}, font->bytes().size() / 2}) {
        EXPECT_FALSE(TrueTypeFont::parse(font->bytes().substr(0, length))) << length;
    }
}

}  // namespace
}  // namespace quavin::cave
