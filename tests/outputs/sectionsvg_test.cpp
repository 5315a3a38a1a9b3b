/*
 * Checks the SVG text that buildSVG writes and the number text that formatDecimal gives. One
 * display plan is compared byte for byte with a golden file read from the source tree. Smaller
 * plans check that only the first station is drawn yellow, that an empty plan still ends the
 * document, and that a map built from unreachable shots never writes "nan". A parameter table pins
 * formatDecimal to shortest round-trip texts that always keep a point or an exponent.
 */
#include "sectionsvg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace quavin {
namespace {

// Reads in binary so line endings reach the comparison unchanged; a missing file yields an empty
// string, which the golden test rejects before comparing.
std::string readGolden(const std::string& name) {
    std::ifstream in(std::string(QUAVIN_SOURCE_DIR) + "/tests/outputs/golden/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets only the points of a MapSurvey, so buildSVG can be fed station positions directly without
// building a map from shots.
MapSurvey plan(std::vector<Point> points) {
    MapSurvey p;
    p.points = std::move(points);
    return p;
}

TEST(SectionSvg, ExampleDisplayPlanMatchesGoldenDocumentByteForByte) {
    const std::string golden = readGolden("example.svg");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(buildSVG(plan({{182.2, 3.0}, {182.2, 259.0}, {79.8, 259.0}})), golden);
}

TEST(SectionSvg, OnlyTheFirstStationIsYellow) {
    const std::string svg = buildSVG(plan({{3.0, 3.0}, {4.0, 5.0}, {6.0, 7.0}, {8.0, 9.0}}));
    // The first circle's text runs from the first "<circle" up to the start of the second one, so
    // the colour check cannot pick up a later station.
    const auto first = svg.find("<circle");
    const auto second = svg.find("<circle", first + 1);
    const std::string firstCircle = svg.substr(first, second - first);
    EXPECT_NE(firstCircle.find("cx=\"3.0\" cy=\"3.0\""), std::string::npos);
    EXPECT_NE(firstCircle.find("stroke:yellow"), std::string::npos);
    // Searching from the second circle onward shows that no later part of the document carries the
    // yellow stroke.
    EXPECT_EQ(svg.find("stroke:yellow", second), std::string::npos);
    // Each coordinate goes through the decimal formatting, so 3 is written "3.0", pairs are joined
    // by a comma and points by a blank.
    EXPECT_NE(svg.find("points=\"3.0,3.0 4.0,5.0 6.0,7.0 8.0,9.0\""), std::string::npos);
}

TEST(SectionSvg, EmptyPlanStillGivesAWellFormedDocument) {
    const std::string svg = buildSVG(MapSurvey{});
    EXPECT_NE(svg.find("<polyline points=\"\" style"), std::string::npos);
    EXPECT_EQ(svg.find("<circle"), std::string::npos);
    // The document must end exactly with the closing tag, with no trailing newline.
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
}

// Three shots of length 2.0 whose depths step from 3.0 to 9.0 and then to 0.5, changes of 6.0 and
// 8.5 that are larger than the shot length.
TEST(SectionSvg, SectionsWithoutExtentOrWithImpossibleShotsNeverWriteNan) {
    Section section;
    for (double depthOut : {3.0, 9.0, 0.5}) {
        Shot shot;
        shot.length = 2.0;
        shot.depthOut = depthOut;
        section.shots.push_back(shot);
    }
    MapSurvey metres;
    metres.buildMap(section);
    const std::string svg = buildSVG(metres.buildDisplayMap());
    // Streams the whole SVG on failure so the place where "nan" appears can be seen.
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
}

struct DecimalCase {
    double value;
    const char* text;
};

class FormatDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(FormatDecimal, ShortestRoundTripWithAPoint) {
    EXPECT_EQ(formatDecimal(GetParam().value), GetParam().text);
}

// 4.0 keeps its ".0", -0.0 keeps its sign, and 0.1 + 0.2 needs 17 significant digits to
// round-trip. 1e22 and 2.5e-7 use an exponent with a point and at least two digits. 10000.0 is
// still written in fixed form, while 100000.0 switches to an exponent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDecimal,
    ::testing::Values(DecimalCase{4.0, "4.0"}, DecimalCase{-4.0, "-4.0"}, DecimalCase{0.0, "0.0"},
                      DecimalCase{-0.0, "-0.0"}, DecimalCase{182.2, "182.2"},
                      DecimalCase{259.0, "259.0"},
                      DecimalCase{71.50704225352112, "71.50704225352112"},
                      DecimalCase{0.1 + 0.2, "0.30000000000000004"}, DecimalCase{1e22, "1.0e+22"},
                      DecimalCase{2.5e-7, "2.5e-07"}, DecimalCase{-327.68, "-327.68"},
                      DecimalCase{0.05, "0.05"}, DecimalCase{9999.99, "9999.99"},
                      DecimalCase{10000.0, "10000.0"}, DecimalCase{100000.0, "1.0e+05"}));

}  // namespace
}  // namespace quavin
