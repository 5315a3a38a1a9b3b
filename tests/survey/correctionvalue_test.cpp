/*
 * Tests how typed text becomes shot values. `checkValue` parses a field, range-checks it and
 * rounds it into canonical text, or returns a reason. `setField` and `fieldText` write and read a
 * `Shot`'s stored units. `reversedShot` flips a leg, and `checkShotFields` and `shotFieldsText`
 * read and write a whole shot as FIELD=VALUE pairs. Name, note and lead-grade helpers are checked
 * alongside.
 */
#include "correctionvalue.h"

#include <gtest/gtest.h>

#include <string>

#include "surveyprinters.h"

namespace quavin {
namespace {

// One typed input and what `checkValue` must make of it.
struct TypedValue {
    ShotField field;
    std::string typed;
    // An empty canonical string marks a case that must be refused.
    std::string canonical;     // "" when refused
    std::string reasonPart{};  // part of the reason when refused
};

class CheckValue : public testing::TestWithParam<TypedValue> {};

TEST_P(CheckValue, AcceptsInCanonicalFormOrRefusesWithTheReason) {
    const TypedValue& c = GetParam();
    // A `ValueCheck` holds either a value or a reason, and the test requires exactly one of them.
    const ValueCheck check = checkValue(c.field, c.typed);
    if (c.canonical.empty()) {
        EXPECT_FALSE(check.accepted()) << "accepted as " << check.value.value_or("");
        EXPECT_NE(check.reason.find(c.reasonPart), std::string::npos) << check.reason;
    } else {
        ASSERT_TRUE(check.accepted()) << check.reason;
        EXPECT_EQ(*check.value, c.canonical);
        EXPECT_TRUE(check.reason.empty());
    }
}

// Headings round to a tenth, and 359.97 rounds up to 360.0, which wraps to 0.0. Only plain
// decimals with an optional sign parse: exponents, "nan" and commas do not. Pitch lies within ±90,
// and lengths and LRUD are non-negative up to 327.67, rounded to hundredths. Depths run from
// -327.68 to 327.67, and a value rounding to zero prints unsigned. Types are matched without case
// and printed in upper case.
INSTANTIATE_TEST_SUITE_P(
    Typed, CheckValue,
    testing::Values(TypedValue{ShotField::HeadingIn, "0", "0.0"},
                    TypedValue{ShotField::HeadingIn, " 182.25 ", "182.3"},
                    TypedValue{ShotField::HeadingOut, "359.9", "359.9"},
                    TypedValue{ShotField::HeadingOut, "359.97", "0.0"},  // rounds to a whole turn
                    TypedValue{ShotField::HeadingIn, "360", "", "360"},
                    TypedValue{ShotField::HeadingIn, "-0.1", "", "heading"},
                    TypedValue{ShotField::HeadingIn, "north", "", "not a number"},
                    TypedValue{ShotField::HeadingIn, "", "", "not a number"},
                    TypedValue{ShotField::HeadingIn, "1e2", "", "not a number"},
                    TypedValue{ShotField::HeadingIn, "nan", "", "not a number"},
                    TypedValue{ShotField::HeadingIn, "12,5", "", "not a number"},
                    TypedValue{ShotField::PitchIn, "-90", "-90.0"},
                    TypedValue{ShotField::PitchOut, "+45.04", "45.0"},
                    TypedValue{ShotField::PitchIn, "90.1", "", "pitch"},
                    TypedValue{ShotField::PitchIn, "-91", "", "pitch"},
                    TypedValue{ShotField::Length, "0", "0.00"},
                    TypedValue{ShotField::Length, "12.345",
                               "12.35"},  // the instrument's centimetres
                    TypedValue{ShotField::Length, "327.67", "327.67"},
                    TypedValue{ShotField::Length, "327.68", "", "327.67"},
                    TypedValue{ShotField::Length, "-0.01", "", "negative"},
                    TypedValue{ShotField::Left, "-1", "", "negative"},
                    TypedValue{ShotField::Down, "2.5", "2.50"},
                    TypedValue{ShotField::DepthIn, "-327.68", "-327.68"},
                    TypedValue{ShotField::DepthOut, "327.67", "327.67"},
                    TypedValue{ShotField::DepthIn, "327.68", "", "-327.68 to 327.67"},
                    TypedValue{ShotField::DepthOut, "-327.69", "", "-327.68 to 327.67"},
                    TypedValue{ShotField::DepthIn, "-0.001", "0.00"},  // never "-0.00"
                    TypedValue{ShotField::Type, "eoc", "EOC"},
                    TypedValue{ShotField::Type, "CSB", "CSB"},
                    TypedValue{ShotField::Type, "XYZ", "", "CSA, CSB, STD, EOC"},
                    TypedValue{ShotField::Note, "wet; muddy", "wet; muddy"},
                    TypedValue{ShotField::Note, "two\nlines", "", "line break"}));

// Section names must be non-empty, single-line and no longer than 100 characters, while a station
// note may be empty. A lead grade is a leading A, B or C that stands alone or is followed by ':'.
// `fieldNamed` ignores case.
TEST(CorrectionValue, NamesAndLeadGrades) {
    EXPECT_EQ(checkSectionName("").reason, "a section name cannot be empty");
    EXPECT_FALSE(checkSectionName("A\rB").accepted());
    EXPECT_FALSE(checkSectionName(std::string(101, 'x')).accepted());
    EXPECT_EQ(checkSectionName("Main streamway").value, "Main streamway");
    EXPECT_TRUE(checkStationNote("").accepted());
    EXPECT_EQ(leadGrade("A: going passage"), 'A');
    EXPECT_EQ(leadGrade("C"), 'C');
    EXPECT_EQ(leadGrade("Awkward squeeze"), std::nullopt);
    EXPECT_EQ(leadGrade("D: no"), std::nullopt);
    EXPECT_EQ(fieldNamed("HEADINGOUT"), ShotField::HeadingOut);
    EXPECT_EQ(fieldNamed("colour"), std::nullopt);
}

// A length is stored as a whole number of centimetres divided by 100. This makes "0.29" compare
// bit-equal with 29 / 100.0.
TEST(CorrectionValue, SetFieldGivesExactlyWhatTheDecoderMakesOfTheSameCentimetres) {
    Shot shot;
    ASSERT_TRUE(setField(shot, ShotField::Length, "0.29"));
    EXPECT_EQ(shot.length, 29 / 100.0);
    EXPECT_EQ(fieldText(shot, ShotField::Length), "0.29");
    ASSERT_TRUE(setField(shot, ShotField::HeadingOut, "182.5"));
    EXPECT_EQ(shot.headingOut, 1825);
    // A refused value returns false and leaves the field as it was, here the default 0.
    EXPECT_FALSE(setField(shot, ShotField::PitchIn, "95"));
    EXPECT_EQ(shot.pitchIn, 0);
}

// In the reversed shot, each end's heading is the other end's reading turned by 180 degrees, and
// each pitch is the other end's pitch negated.
TEST(CorrectionValue, ReversingKeepsEachReadingWithItsStation) {
    Shot shot;
    shot.headingIn = 100;  // 10.0 degrees, read at the from-station
    shot.headingOut = 3500;
    shot.pitchIn = 150;
    shot.pitchOut = -20;
    shot.depthIn = 4.0;
    shot.depthOut = 6.5;
    shot.length = 3.0;
    const Shot reversed = reversedShot(shot);
    // The old headingOut of 350.0 turned gives 530.0, which wraps to 170.0, or 1700 tenths. The
    // old headingIn of 10.0 gives 190.0.
    EXPECT_EQ(reversed.headingIn, 1700);  // the old out reading, turned
    EXPECT_EQ(reversed.headingOut, 1900);
    EXPECT_EQ(reversed.pitchIn, 20);
    EXPECT_EQ(reversed.pitchOut, -150);
    EXPECT_EQ(reversed.depthIn, 6.5);
    EXPECT_EQ(reversed.depthOut, 4.0);
    EXPECT_EQ(reversed.length, 3.0);
    // Reversing twice gives the original shot exactly, since 180 degrees applied twice is a whole
    // turn.
    EXPECT_EQ(reversedShot(reversed), shot);
}

TEST(CorrectionValue, ShotsTypedByHandReadBackAndAreChecked) {
    const ShotFieldsCheck partial = checkShotFields("length=3.2 headingIn=12 depthIn=4");
    ASSERT_TRUE(partial.shot) << partial.reason;
    EXPECT_EQ(partial.shot->length, 3.2);
    // An omitted out reading copies the in reading, so a heading of 12 becomes 120 tenths. The
    // omitted depth and type are filled in the same way.
    EXPECT_EQ(partial.shot->headingOut, 120);
    EXPECT_EQ(partial.shot->depthOut, 4.0);
    EXPECT_EQ(partial.shot->typeShot, TypeShot::STD);

    // Writing the completed shot as text and reading it back gives an equal shot.
    const ShotFieldsCheck whole = checkShotFields(shotFieldsText(*partial.shot));
    ASSERT_TRUE(whole.shot);
    EXPECT_EQ(*whole.shot, *partial.shot);

    // A field's reason is prefixed by its name. Unknown fields, and the note field, are refused as
    // not FIELD=VALUE.
    EXPECT_NE(checkShotFields("length=-3").reason.find("length: a length cannot be negative"),
              std::string::npos);
    EXPECT_NE(checkShotFields("colour=red").reason.find("not FIELD=VALUE"), std::string::npos);
    EXPECT_NE(checkShotFields("note=x").reason.find("not FIELD=VALUE"), std::string::npos);
}

}  // namespace
}  // namespace quavin
