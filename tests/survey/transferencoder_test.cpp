/*
 * Checks that sections written by encodeSections at record versions 2 to 5 read back unchanged
 * through decodeSections, except for the fields a version does not carry. It also checks how
 * encoding ends a section and rounds or clamps metres, and that it rejects version 6. Lastly it
 * checks that sampleSurvey is repeatable for a seed and that its transfer buffer decodes to the
 * same sections.
 */
#include "transferencoder.h"

#include <gtest/gtest.h>

#include "samplesurvey.h"
#include "transferdecoder.h"

#include "surveyprinters.h"

namespace quavin {
namespace {

// What a record version keeps of a shot: the fields it does not carry read back as 0.
Shot asCarriedBy(Shot shot, int version) {
    // Versions below 4 drop the four wall distances.
    if (version < 4) shot.left = shot.right = shot.up = shot.down = 0.0;
    // Versions below 3 also drop temperature and time of day.
    if (version < 3) shot.temperature = shot.hour = shot.minute = shot.second = 0;
    return shot;
}

TEST(TransferEncoder, EveryVersionRoundTripsThroughTheDecoder) {
    const std::vector<Section> survey = sampleSurvey(30, 7, 42);
    for (int version = 2; version <= 5; ++version) {
        SCOPED_TRACE(version);
        const std::vector<Section> decoded = decodeSections(encodeSections(survey, version), 2025);
        ASSERT_EQ(decoded.size(), survey.size());
        for (std::size_t i = 0; i < survey.size(); ++i) {
            Section expected = survey[i];
            // The expectation is trimmed per version rather than the decoded side padded, so a
            // field wrongly carried by an old version fails the test.
            for (Shot& s : expected.shots) s = asCarriedBy(s, version);
            ASSERT_EQ(decoded[i], expected) << "section " << i;
        }
    }
}

TEST(TransferEncoder, ClosesSectionsWithoutEocByAnEndByteAndRoundsMetres) {
    Section section{.direction = SurveyDirection::SURVEY_OUT,
                    .shots = {Shot{.length = 1.004, .depthIn = -0.996},
                              Shot{.typeShot = TypeShot::CSA, .length = 500.0, .left = -1e9}},
                    .name = "Q7",
                    .dateSurvey = {.year = 2024, .month = 2, .day = 29, .hour = 23, .minute = 59}};
    const std::vector<uint8_t> bytes = encodeSections({section}, 4);
    // The test expects 10 bytes ahead of the shots, 29 per shot for the two shots, and one closing
    // byte, because the last shot is not EOC.
    EXPECT_EQ(bytes.size(), 10u + 2 * 29 + 1);
    EXPECT_EQ(bytes.back(), 255);
    const std::vector<Section> decoded = decodeSections(bytes, 2025);
    ASSERT_EQ(decoded.size(), 1u);
    // The two-character name reads back padded with a space to three.
    EXPECT_EQ(decoded[0].name, "Q7 ");
    EXPECT_EQ(decoded[0].dateSurvey, section.dateSurvey);
    // Metres round to centimetres: 1.004 becomes 1.0 and -0.996 becomes -1.0.
    EXPECT_EQ(decoded[0].shots[0].length, 1.0);
    EXPECT_EQ(decoded[0].shots[0].depthIn, -1.0);
    // Out-of-range values clamp to the ends rather than wrap: 500 becomes 327.67 and -1e9 becomes
    // -327.68.
    EXPECT_EQ(decoded[0].shots[1].length, 327.67);
    EXPECT_EQ(decoded[0].shots[1].left, -327.68);
    EXPECT_THROW(encodeSections({section}, 6), std::invalid_argument);
}

TEST(SampleSurvey, IsDeterministicAndPlausible) {
    const std::vector<Section> a = sampleSurvey(200, 12, 7);
    EXPECT_EQ(a, sampleSurvey(200, 12, 7));
    EXPECT_NE(a, sampleSurvey(200, 12, 8));
    for (const Section& section : a) {
        ASSERT_EQ(section.shots.size(), 12u);
        EXPECT_EQ(section.name.size(), 3u);
        EXPECT_GE(section.dateSurvey.year, 2023);
        EXPECT_LE(section.dateSurvey.year, 2024);
        EXPECT_EQ(section.shots.back().typeShot, TypeShot::EOC);
        int64_t previousTime = -1;
        for (const Shot& shot : section.shots) {
            EXPECT_GE(shot.length, 0.5);
            EXPECT_LE(shot.length, 15.0);
            EXPECT_LE(std::abs(shot.depthOut - shot.depthIn), shot.length);
            EXPECT_GE(shot.temperature, 100);
            EXPECT_LE(shot.temperature, 150);
            EXPECT_GE(shot.headingIn, 0);
            EXPECT_LT(shot.headingIn, 3600);
            const int64_t time = shot.hour * 3600 + shot.minute * 60 + shot.second;
            // Within a section, each shot's time of day must be strictly later than the one
            // before.
            EXPECT_GT(time, previousTime);
            previousTime = time;
        }
    }
    // The ready-made buffer for the same arguments must decode to exactly the survey built
    // directly.
    EXPECT_EQ(decodeSections(sampleTransferBuffer(200, 12, 7), 2025), a);
}

}  // namespace
}  // namespace quavin
