// Text coming in is refused with the reason; text going out into a comment
// can never end the comment early.
#include "textcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "correctionvalue.h"

namespace quavin {
namespace {

std::string repeated(std::string_view character, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += character;
    return text;
}

// Every check that takes the caver's text, against one table of inputs: what
// each check says, or "" when it takes the text.
TEST(TextCheck, RefusesWhatNoFileCanCarry) {
    const std::string hundredAccents = repeated("\xC3\xA9", 100);  // 200 bytes, 100 characters
    const struct {
        const char* what;
        std::string text;
        const char* name;      // nameProblem, and a section name as the caver renames it
        const char* note;      // a shot note and a station note (one line, 500 bytes)
        const char* tripNote;  // textProblem: line breaks allowed
    } cases[] = {
        {"plain", "Blue Spring", "", "", ""},
        {"accents and a sign",
         "Grotte d\xE2\x80\x99"
         "Ours \xE2\x82\xAC",
         "", "", ""},
        {"100 characters of two bytes", hundredAccents, "", "", ""},
        {"101 characters", repeated("x", 101), "at most 100 characters (this one has 101)", "", ""},
        {"lone byte FF", "Sump\xFF", "is not UTF-8 text: byte 5 (0xFF) is not UTF-8",
         "is not UTF-8 text: byte 5 (0xFF) is not UTF-8",
         "is not UTF-8 text: byte 5 (0xFF) is not UTF-8"},
        {"Latin-1 e acute", "caf\xE9", "byte 4 (0xE9)", "byte 4 (0xE9)", "byte 4 (0xE9)"},
        {"overlong slash", "a\xC0\xAF", "byte 2 (0xC0)", "byte 2 (0xC0)", "byte 2 (0xC0)"},
        {"surrogate", "\xED\xA0\x80", "byte 1 (0xED)", "byte 1 (0xED)", "byte 1 (0xED)"},
        {"cut short", "ok\xE2\x82", "byte 3 (0xE2)", "byte 3 (0xE2)", "byte 3 (0xE2)"},
        {"line feed", "two\nlines", "line break", "line break", ""},
        {"carriage return", "wet\r", "line break", "line break", ""},
        {"tab", "a\tb", "control character", "control character", ""},
        {"escape", "\x1B[2J", "control character", "control character", "control character"},
        {"zero byte", std::string("a\0b", 3), "control character", "control character",
         "control character"},
        {"C1 control", "a\xC2\x9B", "control character", "control character", "control character"},
        {"DEL", "a\x7F", "control character", "control character", "control character"},
        {"comment and quote characters", "; *fix 0 # \"x\" \\", "", "", ""},
    };
    const auto says = [](const std::optional<std::string>& problem, const char* expected,
                         const char* start) -> std::string {
        if (!problem) return std::string(expected).empty() ? "" : "(taken)";
        if (std::string(expected).empty()) return "(refused: " + *problem + ")";
        if (problem->rfind(start, 0) != 0) return "(does not start with its subject)";
        return problem->find(expected) == std::string::npos ? *problem : std::string(expected);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(says(nameProblem(c.text, "a cave name"), c.name, "a cave name"), c.name)
            << c.what;
        const ValueCheck renamed = checkSectionName(c.text);
        EXPECT_EQ(says(renamed.accepted() ? std::nullopt : std::optional(renamed.reason), c.name,
                       "a section name"),
                  c.name)
            << c.what;
        const ValueCheck shotNote = checkValue(ShotField::Note, c.text);
        EXPECT_EQ(says(shotNote.accepted() ? std::nullopt : std::optional(shotNote.reason), c.note,
                       "a note"),
                  c.note)
            << c.what;
        const ValueCheck stationNote = checkStationNote(c.text);
        EXPECT_EQ(says(stationNote.accepted() ? std::nullopt : std::optional(stationNote.reason),
                       c.note, "a station note"),
                  c.note)
            << c.what;
        EXPECT_EQ(says(textProblem(c.text, "the trip's notes"), c.tripNote, "the trip's notes"),
                  c.tripNote)
            << c.what;
    }
    // A note is limited in bytes, not in characters.
    EXPECT_FALSE(checkStationNote(repeated("x", 500)).reason.size());
    EXPECT_NE(checkStationNote(repeated("x", 501)).reason.find("at most 500 bytes"),
              std::string::npos);
}

TEST(TextCheck, CountsCharactersNotBytes) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(characterCount("\xF0\x9F\x98\x80"), 1u);
    EXPECT_EQ(characterCount("a\xFF"), 2u);  // a stray byte counts as one
}

// What a comment line may hold in every survey format: no line end of any
// kind, nothing that is not UTF-8 (Therion refuses the whole file for it).
TEST(TextCheck, CommentLinesNeverEndACommentEarly) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line", "low crawl", {"low crawl"}},
        {"blank", " \n\r\n ", {}},
        {"line ends of every kind",
         "a\nb\r\nc\rd\ve\ff\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"blank line kept inside", "a\n\nb\n", {"a", "", "b"}},
        {"controls blanked", "a\tb\x1B[0m\x7F", {"a b [0m "}},
        {"C1 blanked", "x\xC2\x9By", {"x y"}},
        {"bytes that are not UTF-8",
         "caf\xE9 \xFF\xFE",
         {"caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"commands stay text",
         "ok\n*fix 0 0 0 0\n; x # y \"z\"",
         {"ok", "*fix 0 0 0 0", "; x # y \"z\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(commentLines(c.text), c.lines) << c.what;
    EXPECT_EQ(commentLine("two\nlines"), "two lines");
}

}  // namespace
}  // namespace quavin
