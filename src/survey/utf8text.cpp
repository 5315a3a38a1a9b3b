/*
 * Tests UTF-8 well-formedness one character at a time. utf8CharLength gives the length of the
 * character at a position, or 0 when it is not well formed. isUtf8 walks the text with it and
 * fails at the first 0.
 */
#include "utf8text.h"

namespace quavin {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

std::size_t utf8CharLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    // left is compared before any byte beyond the lead is read, so a sequence cut short at the end
    // returns 0 without reading past it.
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    // The second byte's range depends on the lead: it rules out overlong forms
    // (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    // Leads C0 and C1 could only start overlong forms, and F5 and above go past U+10FFFF. These
    // all fall to the final else and return 0.
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        // Example: E0 80 80 is refused because E0 needs a second byte of at least A0.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || !inRange(byte(1), low, high)) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!inRange(byte(k), 0x80, 0xBF)) return 0;
    }
    return length;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool isUtf8(std::span<const uint8_t> bytes) {
    return isUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quavin
