#include "libserialportbackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace quavin {
namespace {

struct TextCase {
    const char* label;
    const char* raw;
    std::optional<std::string> expected;
};

class TextFromLibraryTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFromLibraryTest, ReadsUtf8ElseLatin1) {
    EXPECT_EQ(textFromLibrary(GetParam().raw), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFromLibraryTest,
    ::testing::Values(
        TextCase{"Null", nullptr, std::nullopt}, TextCase{"Empty", "", std::string()},
        TextCase{"Ascii", "Nano RP2040 Connect", std::string("Nano RP2040 Connect")},
        TextCase{"Utf8TwoAndFourBytes", "Gr\xC3\xBCn \xF0\x9F\x98\x80",
                 std::string("Gr\xC3\xBCn \xF0\x9F\x98\x80")},
        TextCase{"Latin1Byte", "Gr\xFCn", std::string("Gr\xC3\xBCn")},
        // One bad byte makes the whole text Latin-1, valid sequences included.
        TextCase{"MixedFallsBackWhole", "\xC3\xA9\xE9", std::string("\xC3\x83\xC2\xA9\xC3\xA9")},
        TextCase{"TruncatedSequence", "ab\xE2\x82", std::string("ab\xC3\xA2\xC2\x82")},
        TextCase{"Overlong", "\xC0\xAF", std::string("\xC3\x80\xC2\xAF")},
        TextCase{"Surrogate", "\xED\xA0\x80", std::string("\xC3\xAD\xC2\xA0\xC2\x80")},
        TextCase{"AboveUnicode", "\xF4\x90\x80\x80",
                 std::string("\xC3\xB4\xC2\x90\xC2\x80\xC2\x80")}),
    [](const auto& info) { return std::string(info.param.label); });

// A name with no device behind it: the library fails with the OS error, which
// the error rule turns into SerialError carrying that code and message.
TEST(LibSerialPortBackendTest, LookupOfMissingPortThrowsWithOsCode) {
    LibSerialPortBackend backend;
    try {
        backend.portByName("/dev/quavin-no-such-port");
        FAIL() << "no error raised";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_FALSE(error.message().empty());
    }
}

}  // namespace
}  // namespace quavin
