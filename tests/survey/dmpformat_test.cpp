/*
 * Tests the DMP text form of a byte buffer, in which each byte is written as a signed decimal item
 * followed by ';'. `dmpText` writes it and `parseDmp` reads it back, throwing `DmpFormatError`
 * with the character position of the bad item. Round trips, committed golden files, trailing
 * whitespace, rejected inputs and `dmpPath` naming are covered.
 */
#include "dmpformat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "samplesurvey.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes above 127 are written as value minus 256, so 200 becomes -56 and 255 becomes -1.
TEST(DmpFormat, WritesEachByteAsASignedItem) {
    const struct {
        Bytes bytes;
        std::string text;
    } cases[] = {
        {{5, 68, 89, 101, 200}, "5;68;89;101;-56;"},
        {{0, 127, 128, 255}, "0;127;-128;-1;"},
        {{}, ""},
        {{10, 100, 156, 246}, "10;100;-100;-10;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dmpText(c.bytes), c.text);
        EXPECT_EQ(parseDmp(c.text), c.bytes);
    }
}

// Every value from 0 to 255 must survive a round trip. Then 50 random buffers of up to 299 bytes,
// from a fixed seed so failures repeat, must do the same.
TEST(DmpFormat, EveryByteValueAndRandomBuffersRoundTrip) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    EXPECT_EQ(parseDmp(dmpText(all)), all);

    std::mt19937 engine(1234);
    for (int round = 0; round < 50; ++round) {
        Bytes bytes(engine() % 300);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(engine());
        const std::string text = dmpText(bytes);
        // Each item carries exactly one ';' terminator, so the separator count equals the byte
        // count.
        ASSERT_EQ(std::count(text.begin(), text.end(), ';'), static_cast<long>(bytes.size()));
        ASSERT_EQ(parseDmp(text), bytes);
    }
}

// Reads a whole fixture as raw bytes from the directory that the `QUAVIN_FIXTURES` macro names.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUAVIN_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Golden files: the sample survey is part of the demo, so its bytes must not drift.
TEST(DmpFormat, MatchesTheCommittedFixtures) {
    EXPECT_EQ(dmpText(sampleTransferBuffer(3, 4, 1)), fixture("survey-sample-v5.dmp"));
    // The example decodes to a single section named "ABC". The mixed-versions file decodes to five
    // sections, and the truncated file to its one complete section.
    const Bytes example = parseDmp(fixture("survey-v2-example.dmp"));
    ASSERT_EQ(example.size(), 42u);
    const auto sections = decodeSections(example, 2025);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].name, "ABC");
    EXPECT_EQ(decodeSections(parseDmp(fixture("survey-mixed-versions.dmp")), 2025).size(), 5u);
    EXPECT_EQ(decodeSections(parseDmp(fixture("survey-truncated-v5.dmp")), 2025).size(), 1u);
}

// Whitespace is accepted only after the final ';'. A lone line break parses to an empty buffer.
TEST(DmpFormat, ToleratesWhitespaceOnlyAfterTheLastItem) {
    EXPECT_EQ(parseDmp("1;-2;\n"), (Bytes{1, 254}));
    EXPECT_EQ(parseDmp("1;-2;\r\n  \t"), (Bytes{1, 254}));
    EXPECT_EQ(parseDmp("\n"), Bytes{});
}

// A bad item is reported at the offset of its first character, and the message quotes it with
// control bytes escaped, so "\n3" shows as \x0a3.
TEST(DmpFormat, RejectsWhatTheWriterNeverWritesNamingThePosition) {
    const struct {
        std::string text;
        std::size_t position;
        std::string shown;
    } cases[] = {
        {"1;2;3", 4, "\"3\""},     // last item without ';'
        {"1;2;3\n", 4, "\"3\""},   // ... also before a trailing line break
        {"1;128;", 2, "\"128\""},  // out of range
        {"1;-129;", 2, "\"-129\""},
        {"-0;", 0, "\"-0\""},
        {"007;", 0, "\"007\""},  // leading zeros
        {"+7;", 0, "\"+7\""},
        {"1;;2;", 2, "\"\""},    // empty item
        {"1; 2;", 2, "\" 2\""},  // blank inside the text
        {"1;2;\n3;", 4, "\"\\x0a3\""},
        {"12a;", 0, "\"12a\""},
        {"-;", 0, "\"-\""},
        {"1000;", 0, "\"1000\""},
        {"5;68;89;101;-56;abc", 16, "\"abc\""},
        {"1,2,", 0, "\"1,2,\""},
        {"2", 0, "\"2\""},  // shorter than any item: nothing to write into
        {"-", 0, "\"-\""},
    };
    // Long texts are read by whole blocks, short ones item by item: try both.
    const std::string longPrefix = dmpText(Bytes(150, 255));
    // Each case runs bare and again after 150 items of -1, which is 450 characters, so that both
    // the short and the block-wise read paths are exercised.
    for (const auto& c : cases) {
        for (const std::string& prefix : {std::string(), longPrefix}) {
            SCOPED_TRACE(std::to_string(prefix.size()) + " + " + c.text);
            // The expected position shifts by the prefix length.
            const std::size_t position = prefix.size() + c.position;
            try {
                // Valid items after a complete bad item put it inside a block too.
                const bool complete = c.text.back() == ';';
                // When the bad item ends in ';', more valid text is appended after it, so the
                // fault lies inside a block rather than at the end.
                parseDmp(prefix + c.text + (complete && !prefix.empty() ? longPrefix : ""));
                ADD_FAILURE() << "accepted";
            } catch (const DmpFormatError& error) {
                EXPECT_EQ(error.position(), position);
                EXPECT_EQ(std::string(error.what()), "malformed item at character " +
                                                         std::to_string(position) + ": " + c.shown);
            }
        }
    }
}

// ".dmp" is added unless the path already ends with it in any case. "dmp" alone lacks the dot and
// gets the extension, and an empty path becomes ".dmp".
TEST(DmpFormat, PathGetsTheExtensionUnlessItHasItInAnyCase) {
    const struct {
        std::string chosen;
        std::string saved;
    } cases[] = {
        {"/home/u/dump", "/home/u/dump.dmp"},
        {"/home/u/Dump.DMP", "/home/u/Dump.DMP"},
        {"/home/u/x.dmp.txt", "/home/u/x.dmp.txt.dmp"},
        {"cave.Dmp", "cave.Dmp"},
        {".dmp", ".dmp"},
        {"dmp", "dmp.dmp"},
        {"a", "a.dmp"},
        {"", ".dmp"},
        {"/home/u/Höhle", "/home/u/Höhle.dmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(dmpPath(c.chosen), c.saved) << c.chosen;
}

}  // namespace
}  // namespace quavin
