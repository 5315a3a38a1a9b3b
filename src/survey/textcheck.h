// The caver's text as it comes in (names, notes, team, paths) and as it goes
// out into the comments of survey files. Coming in, text is refused with the
// reason when it is not UTF-8, when a name or a note holds a line break or
// another control character, or when a name is longer than every export can
// carry. Going out, a note becomes comment lines that cannot end a comment
// early in any format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavin {

// The longest name (of a section, cave, station or team member), in
// characters (code points): every export carries it whole.
inline constexpr std::size_t kMaxNameChars = 100;

// Why text is not UTF-8 ("byte 4 (0xFF) is not UTF-8"); nothing when it is.
std::optional<std::string> utf8Problem(std::string_view text);

// A C0 control character (line break and tab included), DEL, or a C1 control
// (U+0080 to U+009F). Bytes that are not UTF-8 are not looked at.
bool hasControlCharacter(std::string_view text);

// The number of characters of UTF-8 text (a byte that is not UTF-8 counts as one).
std::size_t characterCount(std::string_view text);

// What is wrong with text the caver gave as `what` ("a cave name"), as one
// line that starts with `what`; nothing when it can be taken.
//   nameProblem: UTF-8, no control character or other line end, no character
//                beyond the Basic Multilingual Plane (Therion refuses those), at
//                most kMaxNameChars characters.
//   lineProblem: UTF-8, no control character, at most maxBytes bytes.
//   textProblem: UTF-8; line breaks and tabs allowed, no other control character.
std::optional<std::string> nameProblem(std::string_view text, std::string_view what);
std::optional<std::string> lineProblem(std::string_view text, std::string_view what,
                                       std::size_t maxBytes);
std::optional<std::string> textProblem(std::string_view text, std::string_view what);

// Text made fit for one comment line: each byte that is not UTF-8 becomes
// U+FFFD, each control character (a line break included) a blank.
std::string commentLine(std::string_view text);

// Text split at its line breaks (LF, CR LF, CR, and the other characters
// Unicode counts as line ends), each line made a comment line; blank lines at
// either end are dropped. None for blank text.
std::vector<std::string> commentLines(std::string_view text);

}  // namespace quavin
