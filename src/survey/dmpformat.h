// The DMP file: the raw "getdata" answer as text, every byte written as a
// signed 8-bit decimal followed by ';' ("5;68;89;101;-56;"), with nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quavin {

// A DMP text that this product would not have written.
class DmpFormatError : public std::runtime_error {
public:
    DmpFormatError(std::size_t position, const std::string& message)
        : std::runtime_error(message), position_(position) {}
    // 0-based character offset of the first malformed item.
    std::size_t position() const { return position_; }

private:
    std::size_t position_;
};

// The DMP text of a buffer; an empty buffer gives an empty text.
std::string dmpText(std::span<const uint8_t> bytes);

// The bytes of a DMP text: the exact inverse of dmpText. Each item must be
// -128..127 in plain decimal (no '+', no leading zeros, no "-0") followed by
// ';'. Whitespace is tolerated only after the last item, since an editor may
// add a line break there. Throws DmpFormatError naming the first bad item.
std::vector<uint8_t> parseDmp(std::string_view text);

// The file name to save under: ".dmp" is appended unless the path already
// ends with it in any letter case; the path as chosen keeps its case.
std::string dmpPath(std::string chosen);

}  // namespace quavin
