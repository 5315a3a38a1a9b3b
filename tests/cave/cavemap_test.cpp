// The map's sheets read back: the SVG parsed (its layers, paths and text, in
// millimetres) and the PDF through poppler (pdftotext, pdfinfo), on a cave
// whose geometry the test lays out itself: P01 runs 40 m east and down 2 m
// a leg, its third station measured no walls; P02 goes on 10 m north.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QXmlStreamReader>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cavemap.h"
#include "cavepalette.h"
#include "cavepdf.h"
#include "cavesvg.h"
#include "exportfixture.h"
#include "shellrun.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

namespace fs = std::filesystem;
using quavin::test::installed;
using quavin::test::shell;
using quavin::test::ShellRun;

using quavin::test::walled;

struct Fixture {
    Cave cave;
    CaveResult result;
};

// Stations P01.0..P01.4 at east 0, 10, 20, 30, 40 and altitude 0, -2, -4,
// -6, -8 (so 0 to 8 m deep below a surface at 0), the profile along the
// same 40 m; P01.2 measured no walls. P02.0 is P01.4; P02.1 lies 10 m north.
Fixture fixture() {
    Fixture f;
    f.cave.name = "Test Cave";
    f.cave.trips = {test::trip(1, 5, Calibration{})};
    f.cave.trips[0].team = {{"Ann", {"tape"}}};
    // The gauge reads what the stations' places below say: station k of P01
    // 2k m deep, P02's end level with P01's last.
    auto gauge = [](Shot shot, double from, double to) {
        shot.depthIn = from;
        shot.depthOut = to;
        return shot;
    };
    Shot end = gauge(walled(0, 0, 1, 2, 0.5, 1.5), 8.0, 8.0);
    end.typeShot = TypeShot::EOC;
    f.cave.sections = {
        test::caveSection(11, "P01", 1,
                          {gauge(walled(10, 900, 1, 2, 0.5, 1.5), 0.0, 2.0),
                           gauge(walled(10, 900, 1, 2, 0.5, 1.5), 2.0, 4.0),
                           gauge(walled(10, 900, 0, 0, 0, 0), 4.0, 6.0),
                           gauge(walled(10, 900, 1, 2, 0.5, 1.5), 6.0, 8.0), end}),
        test::caveSection(12, "P02", 1, {test::leg(10, 0, 8.0, 8.0)}),
    };
    for (int k = 0; k <= 4; ++k) {
        ResultStation s;
        s.name = "P01." + std::to_string(k);
        s.refs = {StationRef{11, k}};
        s.position = {10.0 * k, 0.0, -2.0 * k};
        s.profileX = 10.0 * k;
        f.result.stations.push_back(s);
        if (k > 0) {
            ResultLeg leg;
            leg.from = static_cast<std::size_t>(k - 1);
            leg.to = static_cast<std::size_t>(k);
            leg.sectionId = 11;
            leg.shot = k - 1;
            f.result.legs.push_back(leg);
        }
    }
    f.result.stations[4].refs.push_back(StationRef{12, 0});
    ResultStation last;
    last.name = "P02.1";
    last.refs = {StationRef{12, 1}};
    last.position = {40.0, 10.0, -8.0};
    last.profileX = 50.0;
    f.result.stations.push_back(last);
    ResultLeg leg;
    leg.from = 4;
    leg.to = 5;
    leg.sectionId = 12;
    f.result.legs.push_back(leg);
    f.result.closedBySurvex = true;
    return f;
}

struct SvgPath {
    std::vector<std::pair<double, double>> points;  // mm
    std::string stroke, fill;
};
struct SvgText {
    double x = 0.0, y = 0.0;
    std::string text, fill;
};
struct Svg {
    std::string width, height, viewBox;
    std::map<std::string, std::vector<SvgPath>> paths;  // by layer
    std::map<std::string, std::vector<SvgText>> texts;
    std::vector<std::string> layers;  // in order
};

Svg parsed(const std::string& text) {
    Svg svg;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    std::string layer;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto attr = [&xml](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toString().toStdString();
        };
        const std::string name = xml.name().toString().toStdString();
        if (name == "svg") {
            svg.width = attr("width");
            svg.height = attr("height");
            svg.viewBox = attr("viewBox");
        } else if (name == "g" && attr("inkscape:groupmode") == "layer") {
            layer = attr("inkscape:label");
            svg.layers.push_back(layer);
        } else if (name == "path") {
            SvgPath p;
            p.stroke = attr("stroke");
            p.fill = attr("fill");
            std::istringstream d(std::regex_replace(attr("d"), std::regex("[MLZ]"), " "));
            double x = 0, y = 0;
            while (d >> x >> y) p.points.push_back({x, y});
            svg.paths[layer].push_back(p);
        } else if (name == "text") {
            SvgText t;
            t.x = std::stod(attr("x"));
            t.y = std::stod(attr("y"));
            t.fill = attr("fill");
            t.text = xml.readElementText().toStdString();
            svg.texts[layer].push_back(t);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return svg;
}

double number(const std::string& text) {
    return std::stod(text);
}

// The centreline's legs in the drawing's order: P01's four, then P02's.
std::vector<SvgPath> legs(const Svg& svg) {
    return svg.paths.at("centreline");
}

TEST(CaveMapSvg, IsTrueToScaleInMillimetresAtEveryScale) {
    const Fixture f = fixture();
    for (const MapScale scale : kMapScales) {
        SCOPED_TRACE(static_cast<int>(scale));
        const std::vector<MapSheetSvg> sheets = caveMapSheets(f.cave, f.result, scale);
        ASSERT_EQ(sheets.size(), 2u);
        EXPECT_EQ(sheets[0].title, "plan");
        EXPECT_EQ(sheets[1].title, "profile");
        for (const MapSheetSvg& sheet : sheets) {
            const bool profile = sheet.title == "profile";
            const Svg svg = parsed(sheet.svg);
            // One user unit is one millimetre of paper.
            EXPECT_NEAR(number(svg.width), sheet.widthMm, 1e-3) << svg.width;
            EXPECT_EQ(svg.width, fixedDecimal(sheet.widthMm, 3) + "mm");
            EXPECT_EQ(svg.viewBox, "0 0 " + fixedDecimal(sheet.widthMm, 3) + ' ' +
                                       fixedDecimal(sheet.heightMm, 3));
            // A leg 10 m east (in profile: along) and 2 m down is that
            // divided by the scale on paper, y down.
            const SvgPath leg = legs(svg).front();
            const double mm = 10000.0 / static_cast<int>(scale);
            EXPECT_NEAR(leg.points[1].first - leg.points[0].first, mm, 1e-3);
            EXPECT_NEAR(leg.points[1].second - leg.points[0].second, profile ? 0.2 * mm : 0.0,
                        1e-3);
        }
    }
    // The export holds both, the profile below the plan.
    const std::vector<MapSheetSvg> sheets = caveMapSheets(f.cave, f.result, MapScale::OneTo500);
    const Svg both = parsed(caveMapSvg(f.cave, f.result, MapScale::OneTo500));
    EXPECT_NEAR(number(both.height), sheets[0].heightMm + 10.0 + sheets[1].heightMm, 1e-3);
    EXPECT_EQ(both.layers, (std::vector<std::string>{"grid", "walls", "centreline", "stations",
                                                     "labels", "depths", "legend", "title"}));
    EXPECT_EQ(legs(both).size(), 10u);
}

// Plan: the left wall 1 m north of the leg, the right 2 m south; from P01.0
// to P01.1 and from P01.3 to P01.4, nothing over P01.2. Profile: the roof
// 0.5 m over, the floor 1.5 m under, with the same gap.
TEST(CaveMapSvg, WallsStandWhereMeasuredAndLeaveAGapWhereNot) {
    const Fixture f = fixture();
    const std::vector<MapSheetSvg> sheets = caveMapSheets(f.cave, f.result, MapScale::OneTo500);
    const struct {
        std::size_t sheet;
        double above, below;  // metres
    } cases[] = {{0, 1.0, 2.0}, {1, 0.5, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(sheets[c.sheet].title);
        const Svg svg = parsed(sheets[c.sheet].svg);
        const std::vector<SvgPath> centre = legs(svg);
        // Each station's x on paper, from the legs.
        std::vector<double> x;
        for (std::size_t k = 0; k < 4; ++k) x.push_back(centre[k].points[0].first);
        x.push_back(centre[3].points[1].first);
        const std::string colour = hexColour(sectionColour(0));
        std::vector<std::pair<double, double>> walls;  // stroked lines of P01: their x range
        for (const SvgPath& p : svg.paths.at("walls")) {
            if (p.stroke != colour) continue;
            double from = 1e9, to = -1e9;
            for (const auto& [px, py] : p.points) {
                from = std::min(from, px);
                to = std::max(to, px);
                // Nothing over the station without walls.
                EXPECT_FALSE(px > x[1] + 0.01 && px < x[3] - 0.01) << px;
            }
            walls.push_back({from, to});
            // Each wall line runs parallel to its legs, the measured offset away.
            const double yLeg = c.sheet == 0 ? centre[0].points[0].second : 0.0;
            if (c.sheet == 0) {
                const double offset = p.points.front().second - yLeg;
                EXPECT_TRUE(std::abs(offset + c.above * 2.0) < 1e-3 ||
                            std::abs(offset - c.below * 2.0) < 1e-3)
                    << offset;
            }
        }
        // Two sides of two runs, each from its first station to its last.
        ASSERT_EQ(walls.size(), 4u);
        for (const auto& [from, to] : walls) {
            const bool first = std::abs(from - x[0]) < 1e-3 && std::abs(to - x[1]) < 1e-3;
            const bool second = std::abs(from - x[3]) < 1e-3 && std::abs(to - x[4]) < 1e-3;
            EXPECT_TRUE(first || second) << from << " to " << to;
        }
        if (c.sheet == 1) {
            // P01.0's roof and floor, its station at altitude 0.
            const double y0 = centre[0].points[0].second;
            bool roof = false, floor = false;
            for (const SvgPath& p : svg.paths.at("walls")) {
                if (p.stroke != colour || std::abs(p.points.front().first - x[0]) > 1e-3) continue;
                roof = roof || std::abs(p.points.front().second - (y0 - 0.5 * 2.0)) < 1e-3;
                floor = floor || std::abs(p.points.front().second - (y0 + 1.5 * 2.0)) < 1e-3;
            }
            EXPECT_TRUE(roof);
            EXPECT_TRUE(floor);
        }
    }
}

TEST(CaveMapSvg, EachStationsDepthStandsAfterItsNameAndTheLegendTakesTheScreensColours) {
    const Fixture f = fixture();
    const Svg plan = parsed(caveMapSheets(f.cave, f.result, MapScale::OneTo500)[0].svg);
    std::map<std::string, SvgText> names;
    for (const SvgText& t : plan.texts.at("labels")) names[t.text] = t;
    const std::map<std::string, std::string> expected = {
        {"P01.0", "0.0 m"}, {"P01.2", "4.0 m"}, {"P01.4", "8.0 m"}, {"P02.1", "8.0 m"}};
    for (const auto& [name, depth] : expected) {
        ASSERT_TRUE(names.count(name)) << name;
        bool beside = false;
        for (const SvgText& t : plan.texts.at("depths")) {
            beside = beside || (t.text == depth && std::abs(t.y - names[name].y) < 1e-3 &&
                                t.x > names[name].x && t.x - names[name].x < 15.0);
        }
        EXPECT_TRUE(beside) << name << " " << depth;
    }
    std::vector<std::string> swatches;
    for (const SvgPath& p : plan.paths.at("legend")) swatches.push_back(p.fill);
    EXPECT_EQ(swatches,
              (std::vector<std::string>{hexColour(sectionColour(0)), hexColour(sectionColour(1))}));
    std::vector<std::string> entries;
    for (const SvgText& t : plan.texts.at("legend")) entries.push_back(t.text);
    EXPECT_EQ(entries, (std::vector<std::string>{"P01 (2023-06-05)", "P02 (2023-06-05)"}));
    // The legs in the same colours.
    EXPECT_EQ(legs(plan)[0].stroke, hexColour(sectionColour(0)));
    EXPECT_EQ(legs(plan)[4].stroke, hexColour(sectionColour(1)));
}

class MapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-cavemap-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& bytes, const std::string& name = "map.pdf") {
        const fs::path file = dir / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    fs::path dir;
};

// Plan then profile, each with its title block, scale and depths;
// the profile's grid reads in depths.
TEST_F(MapFiles, ThePdfHoldsThePlanAndTheProfileWithDepthsLengthAndTrips) {
    if (!installed("pdftotext") || !installed("pdfinfo")) {
        GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    }
    const Fixture f = fixture();
    const std::string bytes = caveMapPdf(f.cave, f.result, MapScale::OneTo500);
    // The legend's swatches and the legs in the window's colours.
    for (const std::size_t i : {0u, 1u}) {
        const MapColour c = sectionColour(i);
        const std::string rgb = fixedDecimal(c.r / 255.0, 3) + ' ' + fixedDecimal(c.g / 255.0, 3) +
                                ' ' + fixedDecimal(c.b / 255.0, 3);
        EXPECT_NE(bytes.find(rgb + " rg"), std::string::npos) << rgb;
        EXPECT_NE(bytes.find(rgb + " RG"), std::string::npos) << rgb;
    }
    const fs::path pdf = write(bytes);
    const ShellRun info = shell("pdfinfo '" + pdf.string() + "'");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
    const struct {
        int page;
        std::vector<std::string> lines;
    } cases[] = {
        {1,
         {"Plan, scale 1:500", "Coordinates: local grid", "Team: Ann",
          "Length 50.8 m, depth 0.0 to 8.0 m", "Trip 2023-06-05: declination not set", "P01.2",
          "4.0 m", "P01 (2023-06-05)", "N"}},
        {2, {"Extended profile, scale 1:500", "Depth", "0 m", "10 m", "P01.4", "8.0 m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string page = std::to_string(c.page);
        const ShellRun text =
            shell("pdftotext -f " + page + " -l " + page + " '" + pdf.string() + "' -");
        ASSERT_EQ(text.status, 0) << text.output;
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.output.find(line), std::string::npos) << line << " in\n" << text.output;
        }
    }
}

// 5 km of passage: at 1:500 ten metres of paper, printed on numbered A4
// sheets after an overview; at 1:200 over a hundred sheets, refused with a
// scale that fits. Never a sheet larger than A0.
TEST_F(MapFiles, ACaveLargerThanA0IsTiledOnA4OrRefusedWithTheScaleThatFits) {
    if (!installed("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    Fixture f = fixture();
    f.result.stations[5].position = {5000.0, 10.0, -8.0};
    const std::vector<MapSheetSvg> sheets = caveMapSheets(f.cave, f.result, MapScale::OneTo500);
    ASSERT_GT(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].title, "plan, overview");
    EXPECT_EQ(sheets[1].title.rfind("plan, sheet 1 of ", 0), 0u) << sheets[1].title;
    for (const MapSheetSvg& sheet : sheets) {
        EXPECT_LE(std::max(sheet.widthMm, sheet.heightMm), 1189.0) << sheet.title;
        EXPECT_LE(std::min(sheet.widthMm, sheet.heightMm), 841.0) << sheet.title;
    }
    const fs::path pdf = write(caveMapPdf(f.cave, f.result, MapScale::OneTo500));
    const ShellRun info =
        shell("pdfinfo -f 1 -l 1000 '" + pdf.string() + "' | grep -c 'size: *595.276 x 841.89'");
    // Every page A4 but the overview, in landscape; the profile (50 m) needs no more.
    EXPECT_EQ(std::stoi(info.output), static_cast<int>(sheets.size()) - 1) << info.output;
    // The third station's name is on the first sheet, readable at full size.
    const ShellRun first = shell("pdftotext -f 2 -l 2 '" + pdf.string() + "' -");
    EXPECT_NE(first.output.find("P01.2"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("sheet 1 of"), std::string::npos) << first.output;

    try {
        caveMapPdf(f.cave, f.result, MapScale::OneTo200);
        FAIL() << "a map of over a hundred sheets was written";
    } catch (const MapTooLarge& error) {
        EXPECT_NE(std::string(error.what())
                      .find("scales that fit: plan 1:500, 1:1000, 1:2000, 1:5000, 1:10000; "
                            "profile 1:200, 1:500"),
                  std::string::npos)
            << error.what();
    }
}

// The plan alone and the profile alone, at the two smallest scales: one
// sheet each, its title block naming the drawing, the scale and its grid.
TEST_F(MapFiles, ThePlanOrTheProfilePrintsAloneAtEveryScale) {
    if (!installed("pdftotext") || !installed("pdfinfo")) {
        GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    }
    const Fixture f = fixture();
    const struct {
        MapSheets sheets;
        MapScale scale;
        std::string title, line, other;
    } cases[] = {
        {MapSheets::Plan, MapScale::OneTo5000, "plan", "Plan, scale 1:5000, grid 100 m",
         "Extended profile"},
        {MapSheets::Profile, MapScale::OneTo10000, "profile",
         "Extended profile, scale 1:10000, grid 200 m", "Plan, scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<MapSheetSvg> sheets =
            caveMapSheets(f.cave, f.result, c.scale, nullptr, c.sheets);
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].title, c.title);
        const fs::path pdf =
            write(caveMapPdf(f.cave, f.result, c.scale, nullptr, {}, c.sheets), c.title + ".pdf");
        const ShellRun info = shell("pdfinfo '" + pdf.string() + "'");
        EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
        const ShellRun text = shell("pdftotext '" + pdf.string() + "' -");
        EXPECT_NE(text.output.find(c.line), std::string::npos) << text.output;
        EXPECT_EQ(text.output.find(c.other), std::string::npos) << text.output;
        // The SVG export holds that drawing alone too.
        const Svg svg = parsed(caveMapSvg(f.cave, f.result, c.scale, nullptr, c.sheets));
        EXPECT_NEAR(number(svg.height), sheets[0].heightMm, 1e-3);
    }
    // A result without a profile has no profile to print alone; the plan still prints.
    Fixture flat = fixture();
    for (ResultStation& s : flat.result.stations) s.profileX = 0.0;
    EXPECT_THROW(
        caveMapPdf(flat.cave, flat.result, MapScale::OneTo500, nullptr, {}, MapSheets::Profile),
        MapWithoutProfile);
    EXPECT_EQ(caveMapSheets(flat.cave, flat.result, MapScale::OneTo500).size(), 1u);
}

// A profile 60 km long (a long dive that stays within 50 m in plan): at
// 1:2000 its profile takes 30 m of paper, over a hundred A4 sheets. The map
// of both is refused naming each drawing's scales; the plan alone prints at
// 1:2000 and the profile alone at 1:5000 on tiles.
TEST(CaveMapFit, EachDrawingIsOfferedTheScalesThatFitIt) {
    Fixture f = fixture();
    f.result.stations[5].profileX = 60000.0;
    try {
        caveMapSheets(f.cave, f.result, MapScale::OneTo2000);
        FAIL() << "a profile of over a hundred sheets was printed";
    } catch (const MapTooLarge& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("the profile of Test Cave at 1:2000 is 30.", 0), 0u) << text;
        EXPECT_NE(text.find("scales that fit: plan 1:200, 1:500, 1:1000, 1:2000, 1:5000, "
                            "1:10000; profile 1:5000, 1:10000"),
                  std::string::npos)
            << text;
        ASSERT_EQ(error.fits().size(), 2u);
        EXPECT_TRUE(error.fits()[0].fits);
        EXPECT_EQ(error.fits()[0].tiles, 1);
        EXPECT_FALSE(error.fits()[1].fits);
        EXPECT_GT(error.fits()[1].tiles, kMaxMapTiles);
    }
    const std::vector<SheetFit> fits =
        mapFits(f.cave, f.result, MapScale::OneTo5000, MapSheets::PlanAndProfile);
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[1].what, "profile");
    EXPECT_TRUE(fits[1].fits);
    EXPECT_EQ(fits[1].scales, (std::vector<MapScale>{MapScale::OneTo5000, MapScale::OneTo10000}));

    const std::vector<MapSheetSvg> plan =
        caveMapSheets(f.cave, f.result, MapScale::OneTo2000, nullptr, MapSheets::Plan);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].title, "plan");
    const std::vector<MapSheetSvg> profile =
        caveMapSheets(f.cave, f.result, MapScale::OneTo5000, nullptr, MapSheets::Profile);
    ASSERT_EQ(profile.size(), static_cast<std::size_t>(fits[1].tiles) + 1);
    EXPECT_EQ(profile[0].title, "profile, overview");
    for (const MapSheetSvg& sheet : profile) EXPECT_EQ(sheet.title.rfind("profile", 0), 0u);
}

}  // namespace
}  // namespace quavin::cave
