/*
 * Both entry points go through escaped, which writes each control byte as \xNN; printableName also
 * escapes every byte from 0x80 up, while printableText keeps those bytes.
 */
#include "printabletext.h"

#include <cstdio>

namespace quavin::cli {
namespace {

std::string escaped(std::string_view text, bool asciiOnly) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        // For example, byte 0x1B becomes \x1b in both, and byte 0xC3 is kept only when asciiOnly
        // is false.
        if (!control && (byte < 0x80 || !asciiOnly)) {
            out += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

}  // namespace

std::string printableName(std::string_view name) {
    return escaped(name, true);
}

std::string printableText(std::string_view text) {
    return escaped(text, false);
}

}  // namespace quavin::cli
