/*
 * Checks the plain survey records: the default state of a fresh Shot and Section, and the single
 * rule for counting a section's shots. It also checks the text forms and index lookups of the
 * enumerations, and how LocalDateTime carries out-of-range calendar fields and formats itself.
 */
#include <gtest/gtest.h>

#include "localdatetime.h"
#include "section.h"
#include "sectionlist.h"
#include "shot.h"
#include "surveyenums.h"

namespace quavin {
namespace {

TEST(SurveyRecords, FreshShotIsStandardAndZero) {
    // A default Shot equals one that names only STD as its type, so STD is the default type.
    EXPECT_EQ(Shot{}, (Shot{.typeShot = TypeShot::STD}));
    const Shot shot;
    EXPECT_EQ(shot.length, 0.0);
    EXPECT_EQ(shot.headingIn, 0);
    EXPECT_EQ(shot.marker, 0);
    EXPECT_EQ(shot.depthOut, 0.0);
}

TEST(SurveyRecords, FreshSectionIsDatedAtItsCreation) {
    const LocalDateTime before = LocalDateTime::now();
    const Section section;
    const LocalDateTime after = LocalDateTime::now();
    EXPECT_EQ(section.direction, SurveyDirection::SURVEY_IN);
    EXPECT_TRUE(section.shots.empty());
    EXPECT_EQ(section.name, "");
    // dateSurvey must fall between the two now() readings taken around the construction.
    EXPECT_LE(before, section.dateSurvey);
    EXPECT_LE(section.dateSurvey, after);
    EXPECT_TRUE(SectionList{}.sections.empty());
}

// One count everywhere a section's shots are counted: the end mark (an EOC
// shot that measures nothing) is no shot; an EOC shot with a length is one.
TEST(SurveyRecords, TheShotCountLeavesOutOnlyTheEndMark) {
    // Designated initializers leave every unnamed field at its default, so zeroLeg is an STD shot
    // of length 0.
    const Shot standard{.typeShot = TypeShot::STD, .length = 3.0};
    const Shot mark{.typeShot = TypeShot::EOC};
    const Shot measuredEnd{.typeShot = TypeShot::EOC, .length = 2.5};
    const Shot zeroLeg{.typeShot = TypeShot::STD};
    const struct {
        const char* what;
        std::vector<Shot> shots;
        std::size_t count;
    } cases[] = {
        {"closed by the end mark", {standard, standard, standard, mark}, 3},
        {"closed by an end byte", {standard, standard, standard}, 3},
        {"a last shot that measured and ended", {standard, standard, measuredEnd}, 3},
        {"a zero-length leg still counts", {standard, zeroLeg, mark}, 2},
        {"nothing", {}, 0},
        {"only the mark", {mark}, 0},
    };
    // Both overloads, one taking the Section and one taking a record count and an end-mark flag,
    // must give the same count in every case.
    for (const auto& c : cases) {
        Section section;
        section.shots = c.shots;
        EXPECT_EQ(shotCount(section), c.count) << c.what;
        // As the library knows a section: its records and whether the last is the mark.
        const bool lastIsMark = !c.shots.empty() && isEndMark(c.shots.back());
        EXPECT_EQ(shotCount(c.shots.size(), lastIsMark), c.count) << c.what;
    }
}

TEST(SurveyRecords, EnumerationNamesAndTextForms) {
    EXPECT_EQ(name(TypeShot::EOC), "EOC");
    EXPECT_EQ(toString(TypeShot::EOC), "TypeShot.EOC");
    EXPECT_EQ(toString(UnitType::METRIC), "UnitType.METRIC");
    EXPECT_EQ(toString(SurveyDirection::SURVEY_OUT), "SurveyDirection.SURVEY_OUT");
    EXPECT_EQ(name(SurveyDirection::SURVEY_IN), "SURVEY_IN");
    EXPECT_EQ(name(TypeShot::CSB), "CSB");
}

// Indices past the end or below zero give nullopt instead of a value.
TEST(SurveyRecords, ValuesByIndexFollowTheInstrumentsOrder) {
    EXPECT_EQ(typeShotAt(0), TypeShot::CSA);
    EXPECT_EQ(typeShotAt(2), TypeShot::STD);
    EXPECT_EQ(typeShotAt(3), TypeShot::EOC);
    EXPECT_EQ(typeShotAt(4), std::nullopt);
    EXPECT_EQ(typeShotAt(-1), std::nullopt);
    EXPECT_EQ(surveyDirectionAt(1), SurveyDirection::SURVEY_OUT);
    EXPECT_EQ(surveyDirectionAt(2), std::nullopt);
    EXPECT_EQ(unitTypeAt(0), UnitType::METRIC);
    EXPECT_EQ(unitTypeAt(1), std::nullopt);
}

TEST(SurveyRecords, CalendarCarriesOutOfRangeFields) {
    struct Case {
        int y, mo, d, h, mi;
        LocalDateTime expected;
    };
    // Month 13 of 2020 is January 2021. Day 0 of March is the last day of February: 29 in leap
    // year 2020, 28 in 2021. Hour 24 on 31 December rolls into 1 January, and 10:75 becomes 11:15.
    // Month 0 of 2020 is December 2019, and its day 0 is 30 November 2019.
    const Case cases[] = {
        {2020, 13, 1, 0, 0, {.year = 2021, .month = 1, .day = 1}},
        {2020, 3, 0, 0, 0, {.year = 2020, .month = 2, .day = 29}},
        {2021, 3, 0, 0, 0, {.year = 2021, .month = 2, .day = 28}},
        {2020, 12, 31, 24, 0, {.year = 2021, .month = 1, .day = 1}},
        {2020, 1, 1, 10, 75, {.year = 2020, .month = 1, .day = 1, .hour = 11, .minute = 15}},
        {2020, 0, 0, 0, 0, {.year = 2019, .month = 11, .day = 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalDateTime::fromCalendar(c.y, c.mo, c.d, c.h, c.mi, 0), c.expected)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
    }
}

TEST(SurveyRecords, DateTextForms) {
    const LocalDateTime t{
        .year = 2020, .month = 3, .day = 5, .hour = 7, .minute = 8, .second = 9, .millisecond = 12};
    // Each field is zero-padded, and milliseconds take three digits, so 12 prints as 012.
    EXPECT_EQ(t.formatDate(), "2020-03-05");
    EXPECT_EQ(t.formatIsoMillis(), "2020-03-05T07:08:09.012");
}

}  // namespace
}  // namespace quavin
