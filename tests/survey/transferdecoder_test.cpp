/*
 * Builds transfer buffers byte by byte for record versions 2 to 5. Each buffer goes to
 * decodeTransferBuffer, and the tests check what it hands its sink and what its DecodeSummary
 * reports. header, shot and endByte lay out a section header, a shot record and an end byte for a
 * given version, and join concatenates them. Recorder keeps every section the sink receives, kept
 * or dropped, with its kept flag in the same order. The cases cover field values and their places,
 * junk between sections, the rule that drops short sections, the year scan, stopping at the first
 * broken rule, and truncation at every length.
 */
#include "transferdecoder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "surveyprinters.h"

namespace quavin {
namespace {

using Bytes = std::vector<uint8_t>;
// This is passed as the current year unless a case sets one; the year scan refuses years after it.
constexpr int kYear = 2025;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The section header from the version byte to the direction byte.
Bytes header(int version, Bytes dateAndName = {20, 3, 15, 10, 30, 65, 66, 67}, uint8_t dir = 0) {
    // The layout is: version byte, a three-byte section tag in version 5 only, the date-and-name
    // bytes, then one direction byte. The defaults give 2020-03-15 10:30 and the name "ABC". The
    // header is 1 + 8 + 1 = 10 bytes in versions 2 to 4 and 13 in version 5.
    Bytes out{static_cast<uint8_t>(version)};
    if (version == 5) out.insert(out.end(), {68, 89, 101});
    out.insert(out.end(), dateAndName.begin(), dateAndName.end());
    out.push_back(dir);
    return out;
}

// headings 3600/3600, length 3.0, depths -2.0/-2.0, pitches 0.
const Bytes kCore{14, 16, 14, 16, 1, 44, 255, 56, 255, 56, 0, 0, 0, 0};
// Fourteen zero bytes form an all-zero core, used for the closing EOC shot.
const Bytes kZeroCore(14, 0);
// left 0.5, right -327.68, up 327.67, down 0.01
const Bytes kLrud{0, 50, 128, 0, 127, 255, 0, 1};
// temperature -10, 14:05:59
const Bytes kTail{255, 246, 14, 5, 59};

// One shot record laid out for the version; fields it does not carry are left out.
Bytes shot(int version, uint8_t type, const Bytes& core = kCore, uint8_t marker = 7) {
    // Version 5 wraps each record in a three-byte tag and three closing bytes. Every version has
    // the type byte, the 14-byte core and a trailing marker. Version 3 and later add the 5-byte
    // temperature-and-time tail, and version 4 and later the 8-byte LRUD block. That gives records
    // of 16, 21, 29 and 35 bytes for versions 2 to 5.
    Bytes out;
    if (version == 5) out.insert(out.end(), {57, 67, 77});
    out.push_back(type);
    out.insert(out.end(), core.begin(), core.end());
    if (version >= 4) out.insert(out.end(), kLrud.begin(), kLrud.end());
    if (version >= 3) out.insert(out.end(), kTail.begin(), kTail.end());
    out.push_back(marker);
    if (version == 5) out.insert(out.end(), {95, 25, 35});
    return out;
}

// Version 5 puts the shot tag in front of the end byte too. The end values used here (9, 255 and
// 4) are none of the shot types 0 to 3.
Bytes endByte(int version, uint8_t value = 9) {
    return version == 5 ? Bytes{57, 67, 77, value} : Bytes{value};
}

// The two-shot section ABC of 15 March 2020, 10:30, in any version.
Bytes abcSection(int version) {
    // The second record is an EOC shot with a zero core and marker 0, and it closes the section.
    return join({header(version), shot(version, 2), shot(version, 3, kZeroCore, 0)});
}

// Dropped sections reach the sink too, with kept false, so sections and kept stay parallel.
struct Recorder {
    std::vector<Section> sections;
    std::vector<bool> kept;
    SectionSink sink() {
        return [this](Section&& s, bool k) {
            sections.push_back(std::move(s));
            kept.push_back(k);
        };
    }
};

DecodeSummary decode(const Bytes& buffer, Recorder& recorder, int year = kYear) {
    return decodeTransferBuffer(buffer, year, recorder.sink());
}

TEST(TransferDecoder, DecodesTheVersion2ExampleFieldByField) {
    const Bytes buffer{2,  20, 3,  15,  10, 30,  65, 66, 67, 0, 2, 14, 16, 14,
                       16, 1,  44, 255, 56, 255, 56, 0,  0,  0, 0, 7,  3,  0,
                       0,  0,  0,  0,   0,  0,   0,  0,  0,  0, 0, 0,  0,  0};
    ASSERT_EQ(buffer.size(), 42u);
    ASSERT_EQ(buffer, abcSection(2));
    Recorder r;
    const DecodeSummary summary = decode(buffer, r);

    EXPECT_EQ(summary.end, DecodeEnd::Exhausted);
    EXPECT_EQ(summary.position, 42u);
    EXPECT_EQ(summary.kept, 1u);
    EXPECT_EQ(summary.dropped, 0u);
    ASSERT_EQ(r.sections.size(), 1u);
    const Section& s = r.sections[0];
    EXPECT_EQ(s.name, "ABC");
    EXPECT_EQ(s.direction, SurveyDirection::SURVEY_IN);
    EXPECT_EQ(s.dateSurvey,
              (LocalDateTime{.year = 2020, .month = 3, .day = 15, .hour = 10, .minute = 30}));
    ASSERT_EQ(s.shots.size(), 2u);
    // kCore is read big-endian: 14*256+16 = 3600 for each heading, 1*256+44 = 300 hundredths for a
    // 3.0 m length, and 0xFF38 = -200 for -2.0 m depths. Temperature, time and LRUD stay zero
    // because version 2 does not carry them.
    EXPECT_EQ(s.shots[0], (Shot{.typeShot = TypeShot::STD,
                                .length = 3.0,
                                .headingIn = 3600,
                                .headingOut = 3600,
                                .marker = 7,
                                .depthIn = -2.0,
                                .depthOut = -2.0}));
    // Apart from its type, the zero-core EOC record decodes to a default Shot.
    EXPECT_EQ(s.shots[1], Shot{.typeShot = TypeShot::EOC});
}

TEST(TransferDecoder, LaterVersionsAddTheirFields) {
    const Shot v2{.typeShot = TypeShot::STD,
                  .length = 3.0,
                  .headingIn = 3600,
                  .headingOut = 3600,
                  .marker = 7,
                  .depthIn = -2.0,
                  .depthOut = -2.0};
    Shot v3 = v2;
    v3.temperature = -10;
    v3.hour = 14;
    v3.minute = 5;
    v3.second = 59;
    Shot v4 = v3;
    v4.left = 0.5;
    // From kLrud: bytes 128,0 are -32768, giving -327.68, and bytes 127,255 are 32767, giving
    // 327.67. These are the two ends of a signed 16-bit field in hundredths.
    v4.right = -327.68;
    v4.up = 327.67;
    v4.down = 0.01;
    const struct {
        int version;
        std::size_t size;
        Shot first;
    } cases[] = {{3, 10 + 2 * 21, v3}, {4, 10 + 2 * 29, v4}, {5, 13 + 2 * 35, v4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes buffer = abcSection(c.version);
        ASSERT_EQ(buffer.size(), c.size);
        Recorder r;
        EXPECT_EQ(decode(buffer, r).end, DecodeEnd::Exhausted);
        ASSERT_EQ(r.sections.size(), 1u);
        EXPECT_EQ(r.sections[0].name, "ABC");
        ASSERT_EQ(r.sections[0].shots.size(), 2u);
        EXPECT_EQ(r.sections[0].shots[0], c.first);
        EXPECT_EQ(r.sections[0].shots[1].typeShot, TypeShot::EOC);
        EXPECT_EQ(r.sections[0].shots[1].marker, 0);
    }
}

// Every in value differs from its out value, so a swap of the two is seen.
TEST(TransferDecoder, InAndOutValuesKeepTheirPlaces) {
    // heading 360.0 in, 123.4 out; length 3.0; depth -2.0 in, 5.12 out; pitch 4.5 in, -30.0 out.
    const Bytes core{14, 16, 4, 210, 1, 44, 255, 56, 2, 0, 0, 45, 254, 212};
    for (const int version : {2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        const Bytes buffer =
            join({header(version), shot(version, 2, core), shot(version, 3, kZeroCore, 0)});
        const std::vector<Section> sections = decodeSections(buffer, kYear);
        ASSERT_EQ(sections.size(), 1u);
        const Shot& s = sections[0].shots.at(0);
        // Each value is a signed 16-bit big-endian number. 4*256+210 = 1234 is heading out, 2*256
        // = 512 is 5.12 m depth out, and 0xFED4 = -300 is pitch out. This shows the core order:
        // heading in, heading out, length, depth in, depth out, pitch in, pitch out.
        EXPECT_EQ(s.headingIn, 3600);
        EXPECT_EQ(s.headingOut, 1234);
        EXPECT_EQ(s.length, 3.0);
        EXPECT_EQ(s.depthIn, -2.0);
        EXPECT_EQ(s.depthOut, 5.12);
        EXPECT_EQ(s.pitchIn, 45);
        EXPECT_EQ(s.pitchOut, -300);
    }
}

TEST(TransferDecoder, SkipsBytesBeforeTheVersionAndBetweenSections) {
    // The leading junk and the four bytes between the sections are skipped. Each section must
    // decode exactly as it does on its own.
    const Bytes buffer = join({{0, 7, 255}, abcSection(2), {0, 1, 6, 200}, abcSection(5)});
    const auto sections = decodeSections(buffer, kYear);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], decodeSections(abcSection(2), kYear).at(0));
    EXPECT_EQ(sections[1], decodeSections(abcSection(5), kYear).at(0));
}

TEST(TransferDecoder, KeepsNameBytesAndDirection) {
    Recorder r;
    decode(join({header(2, {20, 3, 15, 10, 30, 0, 127, 32}, 1), shot(2, 2), shot(2, 3)}), r);
    ASSERT_EQ(r.sections.size(), 1u);
    // Name bytes 0, 127 and 32 are kept raw, and direction byte 1 is SURVEY_OUT.
    EXPECT_EQ(r.sections[0].name, std::string("\0\x7f ", 3));
    EXPECT_EQ(r.sections[0].direction, SurveyDirection::SURVEY_OUT);
}

TEST(TransferDecoder, SectionEndsAndTheTwoShotRule) {
    const struct {
        const char* what;
        Bytes section;
        bool kept;
        std::size_t shots;
    } cases[] = {
        {"only an EOC shot", join({header(2), shot(2, 3)}), false, 1},
        {"end byte first", join({header(2), endByte(2)}), false, 0},
        {"one STD then an end byte", join({header(2), shot(2, 2), endByte(2, 255)}), false, 1},
        {"two STD then an end byte", join({header(2), shot(2, 2), shot(2, 1), endByte(2)}), true,
         2},
        {"v5 end byte after its tag", join({header(5), shot(5, 0), shot(5, 2), endByte(5)}), true,
         2},
        {"v5 only an end byte", join({header(5), endByte(5, 4)}), false, 0},
    };
    // A section closed after fewer than two shot records reaches the sink with kept false. An EOC
    // shot counts as a record; an end byte does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        const DecodeSummary summary = decode(join({c.section, abcSection(3)}), r);
        EXPECT_EQ(summary.end, DecodeEnd::Exhausted);
        ASSERT_EQ(r.sections.size(), 2u) << "the next section must still be decoded";
        EXPECT_EQ(r.kept, (std::vector<bool>{c.kept, true}));
        EXPECT_EQ(r.sections[0].shots.size(), c.shots);
        // Dropped sections still count in the summary, so kept plus dropped covers both sections.
        EXPECT_EQ(summary.kept + summary.dropped, 2u);
        EXPECT_EQ(r.sections[1].name, "ABC");
    }
}

TEST(TransferDecoder, YearScanAcceptsOnlySixteenToThisYear) {
    const struct {
        int currentYear;
        Bytes dateBytes;
        LocalDateTime expected;
    } cases[] = {
        // 26 is next year and 15 too early: both skipped, 20 is the year.
        {2025,
         {26, 15, 20, 3, 15, 10, 30},
         {.year = 2020, .month = 3, .day = 15, .hour = 10, .minute = 30}},
        {2025, {25, 1, 2, 3, 4}, {.year = 2025, .month = 1, .day = 2, .hour = 3, .minute = 4}},
        {2025, {16, 1, 2, 3, 4}, {.year = 2016, .month = 1, .day = 2, .hour = 3, .minute = 4}},
        // Last year's clock: 20 is too late, so 19 is the year and 20 was skipped.
        {2019, {20, 19, 5, 6, 7, 8}, {.year = 2019, .month = 5, .day = 6, .hour = 7, .minute = 8}},
        // Month 13 is January of the next year; day 0 the last day of the month before.
        {2025,
         {20, 13, 15, 10, 30},
         {.year = 2021, .month = 1, .day = 15, .hour = 10, .minute = 30}},
        {2025, {20, 3, 0, 10, 30}, {.year = 2020, .month = 2, .day = 29, .hour = 10, .minute = 30}},
        {2025, {23, 12, 31, 24, 0}, {.year = 2024, .month = 1, .day = 1}},
    };
    // In the 2019 case, 20 lies after the current year and is skipped, so 19 is the year and 5, 6,
    // 7, 8 become month, day, hour and minute. In the last case, 2023-12-31 24:00 carries into
    // 2024-01-01 00:00.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.dateBytes));
        Bytes dateAndName = c.dateBytes;
        dateAndName.insert(dateAndName.end(), {65, 66, 67});
        Recorder r;
        decode(join({header(2, dateAndName), shot(2, 2), shot(2, 3)}), r, c.currentYear);
        ASSERT_EQ(r.sections.size(), 1u);
        EXPECT_EQ(r.sections[0].dateSurvey, c.expected);
        EXPECT_EQ(r.sections[0].name, "ABC");
    }
}

TEST(TransferDecoder, StopsAtTheFirstBrokenRuleKeepingEarlierSections) {
    Bytes badClosing = join({header(5), shot(5, 2), shot(5, 3)});
    // Only the middle closing byte of the final EOC record changes, yet BadShotTag is expected
    // even though all of that shot's fields are complete.
    badClosing[badClosing.size() - 2] = 26;  // second byte of the last closing tag
    const struct {
        const char* what;
        Bytes broken;
        DecodeEnd end;
        std::size_t offset;  // of the offending byte inside `broken`
    } cases[] = {
        {"section tag",
         {5, 68, 88, 101, 20, 3, 15, 10, 30, 65, 66, 67, 0},
         DecodeEnd::BadSectionTag,
         2},
        {"shot tag", join({header(5), shot(5, 2), {57, 67, 78, 3}}), DecodeEnd::BadShotTag, 50},
        {"closing tag after complete shots", badClosing, DecodeEnd::BadShotTag,
         badClosing.size() - 2},
        {"direction 2", header(2, {20, 3, 15, 10, 30, 65, 66, 67}, 2), DecodeEnd::BadDirection, 9},
        {"name byte 128", join({header(3, {20, 3, 15, 10, 30, 65, 128, 67}), shot(3, 2)}),
         DecodeEnd::BadName, 7},
        {"name byte 200", join({header(3, {20, 3, 15, 10, 30, 65, 200, 67}), shot(3, 2)}),
         DecodeEnd::BadName, 7},
    };
    // The offending byte offsets are: 2 for the section tag's second byte; 13 + 35 + 2 = 50 for
    // the shot tag's third byte; 9 for a version-2 direction byte; and 1 + 5 + 1 = 7 for the
    // second name byte of a version-3 header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes good = abcSection(4);
        // The good section after the broken one must not be reached.
        const Bytes buffer = join({good, c.broken, abcSection(2)});
        Recorder r;
        const DecodeSummary summary = decode(buffer, r);
        EXPECT_EQ(summary.end, c.end);
        // position points at the offending byte, counted from the start of the whole buffer.
        EXPECT_EQ(summary.position, good.size() + c.offset);
        EXPECT_EQ(summary.kept, 1u);
        EXPECT_EQ(summary.dropped, 0u);
        ASSERT_EQ(r.sections.size(), 1u);
        EXPECT_EQ(r.sections[0].name, "ABC");
    }
}

TEST(TransferDecoder, TruncationAnywhereKeepsTheCompleteSections) {
    const Bytes sections[] = {abcSection(2), join({header(5), shot(5, 2), shot(5, 1), endByte(5)}),
                              abcSection(4), join({header(3), shot(3, 3)})};
    Bytes buffer;
    std::vector<std::size_t> ends;
    for (const Bytes& s : sections) {
        buffer.insert(buffer.end(), s.begin(), s.end());
        ends.push_back(buffer.size());
    }
    // Every prefix length is decoded, from empty to the full buffer. A section counts once its
    // last byte is inside the prefix. The final one-record section is dropped but still reaches
    // the sink.
    for (std::size_t n = 0; n <= buffer.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes prefix(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        Recorder r;
        const DecodeSummary summary = decode(prefix, r);
        std::size_t complete = 0;
        std::size_t lastEnd = 0;
        for (std::size_t end : ends) {
            if (end <= n) {
                ++complete;
                lastEnd = end;
            }
        }
        ASSERT_EQ(r.sections.size(), complete);
        // Fewer than three bytes after the last section do not start another one.
        EXPECT_EQ(summary.end, n < lastEnd + 3 ? DecodeEnd::Exhausted : DecodeEnd::Truncated);
        // Exhausted reports the end of the last whole section; Truncated reports the prefix
        // length.
        EXPECT_EQ(summary.position, n < lastEnd + 3 ? lastEnd : n);
    }
}

TEST(TransferDecoder, ShortOrVersionlessBuffersAddNothing) {
    const Bytes cases[] = {{}, {2}, {2, 20}, {5, 5}, {0, 1, 9}, {2, 20, 3}, {7, 7, 7, 7, 1, 6, 0}};
    for (const Bytes& buffer : cases) {
        SCOPED_TRACE(testing::PrintToString(buffer));
        Recorder r;
        const DecodeSummary summary = decode(buffer, r);
        EXPECT_TRUE(r.sections.empty());
        // Three or more bytes with no whole section give Truncated, and fewer give Exhausted, as
        // in the truncation test.
        EXPECT_EQ(summary.end, buffer.size() < 3 ? DecodeEnd::Exhausted : DecodeEnd::Truncated);
    }
}

TEST(TransferDecoder, YearScanRunningOffTheEndStops) {
    // A version byte followed only by bytes that are never a plausible year.
    Recorder r;
    // For 2025 the scan accepts only 16 to 25, and 30, 40, 50 and 1 all fall outside that, so it
    // runs to the end of the buffer.
    const DecodeSummary summary = decode(join({abcSection(2), {2, 30, 40, 50, 1}}), r);
    EXPECT_EQ(summary.end, DecodeEnd::Truncated);
    EXPECT_EQ(r.sections.size(), 1u);
}

}  // namespace
}  // namespace quavin
