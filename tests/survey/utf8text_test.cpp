/*
 * Checks that utf8CharLength gives the byte length of a well-formed UTF-8 character at an offset,
 * and 0 for overlong forms, surrogates, values past U+10FFFF, stray or missing continuation bytes,
 * and truncation.
 */
#include "utf8text.h"

#include <gtest/gtest.h>

#include <string>

namespace quavin {
namespace {

TEST(Utf8Text, AcceptsOnlyWellFormedCharacters) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t length;  // of the character at the start; 0: not one
    } cases[] = {
        {"ASCII", "A", 1},
        {"two bytes", "\xC3\xA9", 2},
        {"three bytes", "\xE2\x82\xAC", 3},
        {"four bytes", "\xF0\x9F\x98\x80", 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4},
        {"byte-order mark", "\xEF\xBB\xBF", 3},
        {"lone continuation byte", "\x80", 0},
        {"overlong two bytes", "\xC0\xAF", 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"cut short", "\xE2\x82", 0},
        {"continuation missing",
         "\xC3"
         "A",
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8CharLength(c.bytes, 0), c.length) << c.what;
        // Each case holds at most one character, so the whole string is valid only when that
        // character's length fills it.
        EXPECT_EQ(isUtf8(c.bytes), c.length == c.bytes.size()) << c.what;
    }
    // The explicit length keeps the embedded NUL, which must count as an ordinary one-byte
    // character.
    EXPECT_TRUE(isUtf8(std::string("a\0b", 3)));
    EXPECT_FALSE(isUtf8(std::string("ok \xED\xA0\x80")));
}

}  // namespace
}  // namespace quavin
