/*
 * Checks the caver's text and prepares it for comments. Each walk steps through characters with
 * utf8CharLength and turns them into code points with codePoint. nameProblem, lineProblem and
 * textProblem run utf8Problem first, so the private checks after it only see well-formed text.
 * commentLines cuts text at line ends and passes each piece to commentLine.
 */
#include "textcheck.h"

#include <cstdio>

#include "utf8text.h"

namespace quavin {
namespace {

// The code point of the well-formed character of `length` bytes at text[at].
char32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
    // The caller must pass a nonzero length from utf8CharLength. controlProblem and
    // unportableProblem rely on utf8Problem having passed first.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (length == 1) return byte(0);
    // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = byte(0) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3F);
    return value;
}

bool isControl(char32_t c) {
    // This covers C0 (tab and LF included), DEL and C1.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Line ends: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isLineEnd(char32_t c) {
    // These are code points 0x0A to 0x0D, NEL, U+2028 and U+2029.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string with(std::string_view what, std::string_view rest) {
    return std::string(what) + ' ' + std::string(rest);
}

std::optional<std::string> controlProblem(std::string_view text, std::string_view what,
                                          bool lineBreaksAllowed) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        const char32_t c = codePoint(text, i, length);
        // Only tab, LF and CR can be let through. VT, FF and NEL are refused even in free text.
        const bool allowed = lineBreaksAllowed && (c == '\t' || c == '\n' || c == '\r');
        if (isControl(c) && !allowed) {
            return with(what, lineBreaksAllowed
                                  ? "cannot hold a control character"
                                  : "cannot hold a line break or another control character");
        }
        i += length;
    }
    return std::nullopt;
}

// A character some survey program cannot read in a name: a line end that is
// no control character (it would end the line in a Survex file), or one
// beyond the Basic Multilingual Plane (an emoji, a rare CJK character), which
// Therion refuses, and with it the whole project. Well-formed UTF-8 only.
std::optional<std::string> unportableProblem(std::string_view text, std::string_view what) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        const char32_t c = codePoint(text, i, length);
        // In nameProblem, controlProblem has already refused 0x0A to 0x0D and NEL, so only U+2028
        // and U+2029 reach this line.
        if (isLineEnd(c)) return with(what, "cannot hold a line break");
        // Only 4-byte sequences exceed 0xFFFF.
        if (c > 0xFFFF) {
            return with(what, "cannot hold \"" + std::string(text.substr(i, length)) +
                                  "\": Therion reads no character beyond the Basic "
                                  "Multilingual Plane (such as an emoji)");
        }
        i += length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8Problem(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        if (length == 0) {
            char hex[8];
            // "0xFF" and its terminator fit in 8 bytes. The byte number reported is 1-based, so
            // text[3] is reported as "byte 4".
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(text[i]));
            return "byte " + std::to_string(i + 1) + " (" + hex + ") is not UTF-8";
        }
        i += length;
    }
    return std::nullopt;
}

bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        // Bytes that are not UTF-8 are stepped over one at a time, never decoded.
        if (length == 0) {
            ++i;
            continue;
        }
        if (isControl(codePoint(text, i, length))) return true;
        i += length;
    }
    return false;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t length = utf8CharLength(text, i);
        // Example: "aé" is 3 bytes and counts 2. "a" followed by 0xFF also counts 2.
        i += length > 0 ? length : 1;
    }
    return count;
}

std::optional<std::string> nameProblem(std::string_view text, std::string_view what) {
    if (const auto problem = utf8Problem(text)) return with(what, "is not UTF-8 text: " + *problem);
    if (auto problem = controlProblem(text, what, false)) return problem;
    if (auto problem = unportableProblem(text, what)) return problem;
    const std::size_t count = characterCount(text);
    // The limit counts characters, not bytes. lineProblem limits bytes instead.
    if (count > kMaxNameChars) {
        return with(what, "can be at most " + std::to_string(kMaxNameChars) +
                              " characters (this one has " + std::to_string(count) + ")");
    }
    return std::nullopt;
}

std::optional<std::string> lineProblem(std::string_view text, std::string_view what,
                                       std::size_t maxBytes) {
    if (const auto problem = utf8Problem(text)) return with(what, "is not UTF-8 text: " + *problem);
    if (auto problem = controlProblem(text, what, false)) return problem;
    if (text.size() > maxBytes) {
        return with(what, "can be at most " + std::to_string(maxBytes) + " bytes");
    }
    return std::nullopt;
}

std::optional<std::string> textProblem(std::string_view text, std::string_view what) {
    if (const auto problem = utf8Problem(text)) return with(what, "is not UTF-8 text: " + *problem);
    // Free text is only refused for bad UTF-8 or a control character other than tab, LF or CR.
    return controlProblem(text, what, true);
}

std::string commentLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        if (length == 0) {
            // This is U+FFFD in UTF-8, written once for each bad byte.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const char32_t c = codePoint(text, i, length);
        // Line ends that are not controls (U+2028, U+2029) also become blanks, so no line end can
        // close a comment early.
        if (isControl(c) || isLineEnd(c)) {
            out += ' ';
        } else {
            out += text.substr(i, length);
        }
        i += length;
    }
    return out;
}

std::vector<std::string> commentLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    // The loop runs to i == size inclusive so that the last line is pushed even without a final
    // line end.
    for (std::size_t i = 0; i <= text.size();) {
        const std::size_t length = i < text.size() ? utf8CharLength(text, i) : 0;
        // A byte that is not UTF-8 never ends a line; it is stepped over and later replaced by
        // commentLine.
        const bool end = i == text.size() || (length > 0 && isLineEnd(codePoint(text, i, length)));
        if (!end) {
            i += length > 0 ? length : 1;
            continue;
        }
        lines.push_back(commentLine(text.substr(start, i - start)));
        // CR LF is one line end.
        if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        i += length > 0 ? length : 1;
        start = i;
    }
    const auto blank = [](const std::string& line) {
        return line.find_first_not_of(' ') == std::string::npos;
    };
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    std::size_t first = 0;
    while (first < lines.size() && blank(lines[first])) ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(first));
    return lines;
}

}  // namespace quavin
