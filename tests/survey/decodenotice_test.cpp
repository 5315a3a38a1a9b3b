/*
 * Tests `decodeNotice`, which turns the `DecodeSummary` of a decode pass, together with the buffer
 * and year, into text for the user. An empty string means that every byte decoded into whole
 * sections. Otherwise the notice says how many trailing bytes were dropped and how many whole
 * sections were kept.
 */
#include "decodenotice.h"

#include <gtest/gtest.h>

#include "samplesurvey.h"
#include "transferencoder.h"

namespace quavin {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes once only to obtain the summary, discarding each section. The same buffer and year then
// go to `decodeNotice`.
std::string noticeOf(const Bytes& buffer, int currentYear = 2025) {
    const DecodeSummary summary = decodeTransferBuffer(buffer, currentYear, [](Section&&, bool) {});
    return decodeNotice(buffer, currentYear, summary);
}

// Copies the first n bytes, simulating a download cut short.
Bytes firstBytes(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// `one` and `two` are the encoded sizes of the first one and the first two sections. Cuts are
// measured against these sizes to predict the kept count and the dropped tail.
TEST(DecodeNotice, SaysWhatWasLeftOutAndWhatWasKept) {
    const std::vector<Section> survey = sampleSurvey(3, 5, 7);
    const Bytes whole = encodeSections(survey, 5);
    const std::size_t one = encodeSections({survey[0]}, 5).size();
    const std::size_t two = encodeSections({survey[0], survey[1]}, 5).size();
    // A section tag that is not one, after one whole section.
    Bytes damaged = firstBytes(whole, one);
    // Thirteen bytes that do not form a valid section, placed after the first whole section.
    const Bytes badTag{5, 68, 88, 101, 20, 3, 15, 10, 30, 65, 66, 67, 0};
    damaged.insert(damaged.end(), badTag.begin(), badTag.end());
    // Cutting 20 bytes from the end leaves a partial third section: the bytes past `two` are
    // dropped and two sections are kept. Buffers too short to begin a section give "holds no
    // sections".
    const struct {
        const char* what;
        Bytes buffer;
        std::string notice;
    } cases[] = {
        {"whole", whole, ""},
        {"cut in the last section", firstBytes(whole, whole.size() - 20),
         "the download ends inside a section: its last " + std::to_string(whole.size() - 20 - two) +
             " bytes were left out; 2 whole sections kept"},
        {"cut ten bytes into a section", firstBytes(whole, one + 10),
         "the download ends inside a section: its last 10 bytes were left out; 1 whole section "
         "kept"},
        {"empty", {}, "holds no sections"},
        {"two bytes", {5, 68}, "holds no sections"},
        {"damaged", damaged,
         "not a Quavin download, or damaged (no section starts at byte " + std::to_string(one + 2) +
             "; the last 13 bytes were left out; 1 whole section kept)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noticeOf(c.buffer), c.notice) << c.what;
    }
}

// Sections dated after this computer's clock stop the decoder too: the
// notice says so and how to read the file anyway.
TEST(DecodeNotice, NamesAClockThatIsBehind) {
    // Decoding with a year earlier than the samples' dates makes the notice name that year and the
    // command that overrides it.
    const std::string notice = noticeOf(sampleTransferBuffer(2, 5, 7), 2020);
    EXPECT_NE(notice.find("dated after this computer's clock (2020)"), std::string::npos) << notice;
    EXPECT_NE(notice.find("quavin decode --year YYYY"), std::string::npos);
}

}  // namespace
}  // namespace quavin
