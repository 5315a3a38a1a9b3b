// A TrueType font file read far enough to embed it in a PDF: the glyph of a
// character (cmap formats 4 and 12), each glyph's advance width (hmtx), the
// em size and the outline box and ascent/descent the PDF's font descriptor
// names. Every read is bounds-checked: a damaged file is refused, not trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quavin::cave {

class TrueTypeFont {
public:
    // The font from the file's bytes; nullopt when they are no usable TrueType
    // font (no cmap for Unicode, no head, hhea, hmtx or maxp, or cut short).
    static std::optional<TrueTypeFont> parse(std::string bytes);
    // The font from a file; nullopt when it cannot be read or parsed.
    static std::optional<TrueTypeFont> load(const std::string& path);

    // The glyph of a Unicode character, 0 (the missing glyph) when it has none.
    uint16_t glyph(char32_t c) const;
    // A glyph's advance in thousandths of an em.
    double advance(uint16_t glyph) const;

    const std::string& bytes() const { return bytes_; }
    int unitsPerEm() const { return unitsPerEm_; }
    // In thousandths of an em.
    int xMin() const { return scaled(xMin_); }
    int yMin() const { return scaled(yMin_); }
    int xMax() const { return scaled(xMax_); }
    int yMax() const { return scaled(yMax_); }
    int ascent() const { return scaled(ascent_); }
    int descent() const { return scaled(descent_); }

private:
    int scaled(int units) const;
    uint16_t u16(std::size_t at) const;
    uint32_t u32(std::size_t at) const;
    uint16_t glyph4(char32_t c) const;
    uint16_t glyph12(char32_t c) const;

    std::string bytes_;
    int unitsPerEm_ = 1000;
    int xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0, ascent_ = 0, descent_ = 0;
    std::size_t numGlyphs_ = 0, numberOfHMetrics_ = 0, hmtx_ = 0;
    std::size_t cmap_ = 0, cmapEnd_ = 0;  // the chosen subtable
    int cmapFormat_ = 0;
};

}  // namespace quavin::cave
