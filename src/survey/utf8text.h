// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. Instrument answers and section names are checked
// with the same rule wherever they leave the program as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quavin {

// The length (1 to 4) of the well-formed character that starts at text[at],
// or 0 when the bytes there are not one.
std::size_t utf8CharLength(std::string_view text, std::size_t at);

// True when every byte belongs to a well-formed character.
bool isUtf8(std::string_view text);
bool isUtf8(std::span<const uint8_t> bytes);

}  // namespace quavin
