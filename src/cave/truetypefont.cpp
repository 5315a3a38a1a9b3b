/*
 * Reads just enough of a TrueType font held in memory to map characters to glyphs and to give each
 * glyph's advance width in thousandths of an em. parse checks the header and table directory,
 * keeps the offsets of head, hhea, hmtx, maxp and cmap, reads the metrics, and picks one Unicode
 * cmap subtable, preferring format 12 to format 4. glyph sends each lookup to glyph12 or glyph4
 * according to that choice and maps any glyph index of numGlyphs or more to 0. Every read goes
 * through u16 and u32, which read big-endian values from the kept bytes.
 */
#include "truetypefont.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace quavin::cave {

// Big-endian; the caller must keep at + 1 inside bytes_.
uint16_t TrueTypeFont::u16(std::size_t at) const {
    return static_cast<uint16_t>((static_cast<unsigned char>(bytes_[at]) << 8) |
                                 static_cast<unsigned char>(bytes_[at + 1]));
}

uint32_t TrueTypeFont::u32(std::size_t at) const {
    return (static_cast<uint32_t>(u16(at)) << 16) | u16(at + 2);
}

int TrueTypeFont::scaled(int units) const {
    // Font units scaled to 1000 per em: with unitsPerEm 2048, 1024 units gives 500.
    return static_cast<int>(std::lround(units * 1000.0 / unitsPerEm_));
}

std::optional<TrueTypeFont> TrueTypeFont::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(std::move(bytes));
}

std::optional<TrueTypeFont> TrueTypeFont::parse(std::string bytes) {
    TrueTypeFont f;
    f.bytes_ = std::move(bytes);
    const std::size_t size = f.bytes_.size();
    if (size < 12) return std::nullopt;
    const uint32_t version = f.u32(0);
    if (version != 0x00010000 && version != 0x74727565) return std::nullopt;  // 1.0 or 'true'
    const std::size_t tables = f.u16(4);
    // A 12-byte header is followed by 16-byte records, so 10 tables need 172 bytes.
    if (12 + tables * 16 > size) return std::nullopt;
    std::size_t head = 0, hhea = 0, hmtx = 0, maxp = 0, cmap = 0;
    std::size_t hmtxLength = 0, cmapLength = 0;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + i * 16;
        const std::string tag = f.bytes_.substr(record, 4);
        const std::size_t offset = f.u32(record + 8), length = f.u32(record + 12);
        // Written as length > size - offset so that offset + length cannot overflow.
        if (offset > size || length > size - offset) return std::nullopt;
        if (tag == "head" && length >= 54) head = offset;
        if (tag == "hhea" && length >= 36) hhea = offset;
        if (tag == "maxp" && length >= 6) maxp = offset;
        if (tag == "hmtx") hmtx = offset, hmtxLength = length;
        if (tag == "cmap" && length >= 4) cmap = offset, cmapLength = length;
    }
    // An offset of 0 means the table is missing, since the directory itself occupies the start of
    // the file.
    if (head == 0 || hhea == 0 || hmtx == 0 || maxp == 0 || cmap == 0) return std::nullopt;
    f.unitsPerEm_ = f.u16(head + 18);
    // Rejecting values below 16 also keeps the divisions by unitsPerEm_ away from zero.
    if (f.unitsPerEm_ < 16) return std::nullopt;
    const auto s16 = [&f](std::size_t at) {
        return static_cast<int>(static_cast<int16_t>(f.u16(at)));
    };
    f.xMin_ = s16(head + 36);
    f.yMin_ = s16(head + 38);
    f.xMax_ = s16(head + 40);
    f.yMax_ = s16(head + 42);
    f.ascent_ = s16(hhea + 4);
    f.descent_ = s16(hhea + 6);
    f.numberOfHMetrics_ = f.u16(hhea + 34);
    f.numGlyphs_ = f.u16(maxp + 4);
    // Each long horizontal metric is 4 bytes, so hmtx must hold numberOfHMetrics of them.
    if (f.numberOfHMetrics_ == 0 || f.numberOfHMetrics_ * 4 > hmtxLength) return std::nullopt;
    f.hmtx_ = hmtx;

    // Unicode full repertoire (format 12) before the Basic Multilingual Plane (format 4).
    const std::size_t subtables = f.u16(cmap + 2);
    // A 4-byte header is followed by 8-byte encoding records.
    if (4 + subtables * 8 > cmapLength) return std::nullopt;
    int best = 0;
    for (std::size_t i = 0; i < subtables; ++i) {
        const std::size_t record = cmap + 4 + i * 8;
        const int platform = f.u16(record), encoding = f.u16(record + 2);
        const std::size_t offset = f.u32(record + 4);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode || offset + 8 > cmapLength) continue;
        const std::size_t at = cmap + offset;
        const int format = f.u16(at);
        std::size_t length = 0;
        if (format == 4) length = f.u16(at + 2);
        if (format == 12) length = f.u32(at + 4);
        if ((format != 4 && format != 12) || length > cmapLength - offset) continue;
        const int rank = format == 12 ? 2 : 1;
        // A later subtable of the same rank never replaces the one already chosen.
        if (rank <= best) continue;
        if (format == 4) {
            const std::size_t segments = f.u16(at + 6) / 2;
            if (length < 16 + segments * 8) continue;
        } else {
            // Groups are 12 bytes after a 16-byte header; dividing avoids overflow in the count
            // check.
            if (length < 16 || (length - 16) / 12 < f.u32(at + 12)) continue;
        }
        best = rank;
        f.cmap_ = at;
        f.cmapEnd_ = at + length;
        f.cmapFormat_ = format;
    }
    if (best == 0) return std::nullopt;
    return f;
}

uint16_t TrueTypeFont::glyph4(char32_t c) const {
    if (c > 0xffff) return 0;
    const std::size_t segments = u16(cmap_ + 6) / 2;
    // The arrays are laid out as end codes, a 2-byte pad, start codes, deltas, then range offsets.
    const std::size_t ends = cmap_ + 14, starts = ends + segments * 2 + 2;
    const std::size_t deltas = starts + segments * 2, ranges = deltas + segments * 2;
    // End codes ascend: the first segment ending at or after c is the only candidate.
    std::size_t lo = 0, hi = segments;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (u16(ends + mid * 2) < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == segments || u16(starts + lo * 2) > c) return 0;
    const uint16_t delta = u16(deltas + lo * 2), range = u16(ranges + lo * 2);
    // Arithmetic is modulo 65536: c 65 with delta 65507 gives glyph 36.
    if (range == 0) return static_cast<uint16_t>(c + delta);
    // A range offset is counted in bytes from its own slot in the ranges array.
    const std::size_t at = ranges + lo * 2 + range + (c - u16(starts + lo * 2)) * 2;
    if (at + 2 > cmapEnd_) return 0;
    const uint16_t g = u16(at);
    return g == 0 ? 0 : static_cast<uint16_t>(g + delta);
}

uint16_t TrueTypeFont::glyph12(char32_t c) const {
    // Groups are sorted by start code and searched by halving.
    std::size_t lo = 0, hi = u32(cmap_ + 12);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::size_t group = cmap_ + 16 + mid * 12;
        if (u32(group + 4) < c) {
            lo = mid + 1;
        } else if (u32(group) > c) {
            hi = mid;
        } else {
            return static_cast<uint16_t>(u32(group + 8) + (c - u32(group)));
        }
    }
    return 0;
}

uint16_t TrueTypeFont::glyph(char32_t c) const {
    const uint16_t g = cmapFormat_ == 12 ? glyph12(c) : glyph4(c);
    // Any index past the font's glyph count falls back to glyph 0.
    return g < numGlyphs_ ? g : 0;
}

double TrueTypeFont::advance(uint16_t glyph) const {
    // Glyphs beyond the last long metric share its advance.
    const std::size_t metric = std::min<std::size_t>(glyph, numberOfHMetrics_ - 1);
    return u16(hmtx_ + metric * 4) * 1000.0 / unitsPerEm_;
}

}  // namespace quavin::cave
