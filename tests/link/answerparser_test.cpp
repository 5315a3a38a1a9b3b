#include "answerparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quavin {
namespace {

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(ParseInteger, AcceptsWhatTheInstrumentSends) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"42", 42},
        {"  42\r\n", 42},
        {"\t-7 ", -7},
        {"+5", 5},
        {"0x1F", 31},
        {"-0X10", -16},
        {"255", 255},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ERR", std::nullopt},
        {"4 2", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseColour, SetsFullAlpha) {
    const struct {
        const char* answer;
        std::optional<uint32_t> colour;
    } cases[] = {
        {"16711680", 0xFFFF0000u},    // RGB red becomes opaque red
        {"4294901760", 0xFFFF0000u},  // already opaque: stays red, never 0xFEFF0000
        {"2164195328", 0xFFFF0000u},  // half alpha becomes full alpha
        {"0", 0xFF000000u},          {"red", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseColourAnswer(bytes(c.answer)), c.colour) << c.answer;
    }
}

TEST(ParseText, TrimsAndRejectsInvalidUtf8) {
    EXPECT_EQ(parseTextAnswer(bytes("  Quavin-7 \r\n")), QStringLiteral("Quavin-7"));
    EXPECT_EQ(parseTextAnswer(bytes("bad \xff byte")), std::nullopt);
    EXPECT_EQ(decodeUtf8Lenient(bytes("bad \xff byte")), QStringLiteral("bad \uFFFD byte"));
    // A character cut off at the end of the answer is shown, not dropped.
    EXPECT_EQ(parseTextAnswer(bytes("\r\n\xde")), std::nullopt);
    EXPECT_EQ(decodeUtf8Lenient(bytes("\r\n\xde")), QStringLiteral("\r\n\uFFFD"));
}

TEST(ParseList, SplitsAtCrLfAndDropsEmptyLines) {
    EXPECT_EQ(parseListAnswer(bytes("home\r\ncave\r\n")), (QStringList{"home", "cave"}));
    EXPECT_EQ(parseListAnswer(bytes("home\r\n\r\ncave\r\n")), (QStringList{"home", "cave"}));
    EXPECT_EQ(parseListAnswer(bytes("")), QStringList{});
    // A lone line feed is not a separator: it stays inside the entry.
    EXPECT_EQ(parseListAnswer(bytes("a\nb\r\n")), QStringList{"a\nb"});
}

}  // namespace
}  // namespace quavin
