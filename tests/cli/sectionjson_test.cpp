/*
 * Checks sectionsJson and metresText directly, without running the tool. It covers the exact JSON
 * for a section built in code, the escaping of names and the commas between sections. It also
 * covers how metre values are printed: lengths, sides and depths always carry a decimal point,
 * while headings, pitches and time fields print as integers.
 */
#include "sectionjson.h"

#include <gtest/gtest.h>

namespace quavin::cli {
namespace {

// The expected JSON of the example's STD shot, with the fields in the fixed order the writer uses.
const std::string kStdShot =
    R"({"typeShot":"STD","length":3.0,"headingIn":3600,"headingOut":3600,"pitchIn":0,)"
    R"("pitchOut":0,"temperature":0,"hour":0,"minute":0,"second":0,"marker":7,"left":0.0,)"
    R"("right":0.0,"up":0.0,"down":0.0,"depthIn":-2.0,"depthOut":-2.0})";

TEST(SectionJson, WritesTheExampleSectionExactly) {
    // Fields left unset keep their defaults, which print as 0 or 0.0. The first shot's type is
    // never set, yet it prints "STD".
    const Section section{
        .direction = SurveyDirection::SURVEY_IN,
        .shots = {Shot{.length = 3.0,
                       .headingIn = 3600,
                       .headingOut = 3600,
                       .marker = 7,
                       .depthIn = -2.0,
                       .depthOut = -2.0},
                  Shot{.typeShot = TypeShot::EOC}},
        .name = "ABC",
        .dateSurvey = {.year = 2020, .month = 3, .day = 15, .hour = 10, .minute = 30}};
    const std::string eoc =
        R"({"typeShot":"EOC","length":0.0,"headingIn":0,"headingOut":0,"pitchIn":0,)"
        R"("pitchOut":0,"temperature":0,"hour":0,"minute":0,"second":0,"marker":0,"left":0.0,)"
        R"("right":0.0,"up":0.0,"down":0.0,"depthIn":0.0,"depthOut":0.0})";
    EXPECT_EQ(sectionsJson({section}),
              R"({"sections":[{"name":"ABC","direction":"SURVEY_IN","date":"2020-03-15T10:30:00",)"
              R"("shots":[)" +
                  kStdShot + "," + eoc + "]}]}");
    // An empty list still gives the "sections" key, with an empty array.
    EXPECT_EQ(sectionsJson({}), R"({"sections":[]})");
}

TEST(SectionJson, EscapesNamesAndSeparatesSections) {
    Section a{.direction = SurveyDirection::SURVEY_OUT,
              .shots = {},
              .name = std::string("\0\"\\", 3),
              .dateSurvey = {.year = 2024, .month = 12, .day = 31, .hour = 23, .minute = 59}};
    Section b = a;
    b.name = "\x1f\x7f/";
    EXPECT_EQ(sectionsJson({a, b}), R"({"sections":[{"name":"\u0000\"\\","direction":"SURVEY_OUT",)"
                                    R"("date":"2024-12-31T23:59:00","shots":[]},)"
                                    R"({"name":"\u001f\u007f/","direction":"SURVEY_OUT",)"
                                    R"("date":"2024-12-31T23:59:00","shots":[]}]})");
}

TEST(SectionJson, MetresAlwaysCarryAPoint) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{3.0, "3.0"},       {0.01, "0.01"},
                 {-2.0, "-2.0"},     {0.0, "0.0"},
                 {182.2, "182.2"},   {-327.68, "-327.68"},
                 {327.67, "327.67"}, {1.1, "1.1"},
                 {1e21, "1e+21"},    {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : cases) EXPECT_EQ(metresText(c.value), c.text);
}

}  // namespace
}  // namespace quavin::cli
