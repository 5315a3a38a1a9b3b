/*
 * Writes the cave map as a PDF. caveMapPdf loads the fonts, takes the tiled pages from
 * caveMapPages and turns each page into a content stream with PageWriter. All pages share two
 * MapFont objects that record each glyph shown. pdfFile numbers the objects in a fixed layout:
 * catalogue 1, page tree 2, information 3, fonts 4 and 5, then page i and its contents as 6+2i and
 * 7+2i, then the embedded fonts' other parts. Fonts are written last, because their widths and
 * ToUnicode maps come from the glyphs every page used.
 */
#include "cavepdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include <zlib.h>

#include "cavemap.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

// Example: an A4 width of 210 mm is about 595.28 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

// A PDF string literal of WinAnsi bytes.
std::string literal(const std::string& ansi) {
    // Only parentheses and backslash need escaping; other bytes, WinAnsi bytes above 127 among
    // them, go in raw.
    std::string out = "(";
    for (const char c : ansi) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ')';
}

std::string hex4(unsigned v) {
    char text[8];
    // Masked to 16 bits, so the result is always four digits.
    std::snprintf(text, sizeof text, "%04X", v & 0xffffu);
    return text;
}

// UTF-16 big-endian hex digits, as ToUnicode maps and text strings take them.
std::string utf16Hex(char32_t c) {
    // Above the BMP a surrogate pair is written. Example: U+1F600 gives v = 0xF600, so the high
    // half is D800+0x3D = D83D and the low half is DC00+0x200 = DE00.
    if (c < 0x10000) return hex4(c);
    const char32_t v = c - 0x10000;
    return hex4(0xd800 + (v >> 10)) + hex4(0xdc00 + (v & 0x3ff));
}

// A font of the file: the embedded TrueType font, whose glyphs are written
// by number (two bytes each) and remembered for the widths and the
// ToUnicode map; or, without it, the standard Helvetica in WinAnsi.
struct MapFont {
    const MapTypeface& face;
    std::map<uint16_t, char32_t> used;  // glyph -> the character it shows

    // Only called with an embedded font. Control characters show as a space, and a character
    // without a glyph (glyph 0) shows the '?' glyph.
    uint16_t glyphOf(char32_t c) const {
        if (c < 0x20 || c == 0x7f) c = U' ';
        const uint16_t g = face.embedded->glyph(c);
        return g != 0 ? g : face.embedded->glyph(U'?');
    }
    // The operand of Tj.
    std::string shown(const std::string& utf8) {
        if (!face.embedded) return literal(mapWinAnsi(utf8));
        std::string out = "<";
        for (char32_t c : mapCodePoints(utf8)) {
            if (c < 0x20 || c == 0x7f) c = U' ';
            const uint16_t g = glyphOf(c);
            // When the glyph is the '?' fallback, its ToUnicode entry is '?', so copied text
            // matches what is shown. emplace keeps the first character recorded for a glyph.
            used.emplace(g, face.embedded->glyph(c) == g ? c : U'?');
            out += hex4(g);
        }
        return out + '>';
    }
};

// Deflated, for a stream with /Filter /FlateDecode; empty if zlib fails.
std::string deflated(const std::string& bytes) {
    // compressBound is zlib's worst-case size; compress2 lowers size to the real length, and the
    // string is cut to that.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

std::string stream(const std::string& dictionary, const std::string& bytes) {
    return "<< " + dictionary + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n" +
           bytes + "\nendstream";
}

// The objects of one font: its font dictionary, then (embedded) the CID
// font, descriptor, font file and ToUnicode map numbered from `first`.
std::vector<std::string> fontObjects(const MapFont& font, bool bold, int first) {
    // Helvetica needs a single object. The embedded font returns five: the Type0 dictionary, then
    // the CID font, descriptor, font file and ToUnicode map as first, first+1, first+2 and
    // first+3.
    if (!font.face.embedded) {
        return {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica") +
                (bold ? "-Bold" : "") + " /Encoding /WinAnsiEncoding >>"};
    }
    const TrueTypeFont& tt = *font.face.embedded;
    const auto ref = [first](int i) { return std::to_string(first + i) + " 0 R"; };
    std::string widths = "[";
    for (const auto& [glyph, c] : font.used) {
        // One W entry per used glyph, in ascending glyph order as the map keeps them.
        widths += std::to_string(glyph) + " [" + fixedDecimal(tt.advance(glyph), 3) + "] ";
    }
    widths += ']';
    std::string file = deflated(tt.bytes());
    // Length1 is always the uncompressed length; if deflating fails, the raw bytes are written
    // with no filter.
    const std::string fileDictionary = "/Length1 " + std::to_string(tt.bytes().size()) +
                                       (file.empty() ? "" : " /Filter /FlateDecode");
    if (file.empty()) file = tt.bytes();
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, char32_t>> pairs(font.used.begin(), font.used.end());
    // bfchar blocks hold at most 100 entries: 250 glyphs give blocks of 100, 100 and 50.
    for (std::size_t i = 0; i < pairs.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
        map += std::to_string(n) + " beginbfchar\n";
        for (std::size_t j = i; j < i + n; ++j) {
            map += '<' + hex4(pairs[j].first) + "> <" + utf16Hex(pairs[j].second) + ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    return {
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.face.name +
            " /Encoding /Identity-H /DescendantFonts [" + ref(0) + "] /ToUnicode " + ref(3) + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.face.name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /FontDescriptor " +
            ref(1) + " /CIDToGIDMap /Identity /W " + widths + " >>",
        "<< /Type /FontDescriptor /FontName /" + font.face.name + " /Flags 32 /FontBBox [" +
            std::to_string(tt.xMin()) + ' ' + std::to_string(tt.yMin()) + ' ' +
            std::to_string(tt.xMax()) + ' ' + std::to_string(tt.yMax()) +
            "] /ItalicAngle 0 /Ascent " + std::to_string(tt.ascent()) + " /Descent " +
            std::to_string(tt.descent()) + " /CapHeight " + std::to_string(tt.ascent()) +
            " /StemV " + (bold ? "140" : "80") + " /FontFile2 " + ref(2) + " >>",
        stream(fileDictionary, file),
        stream("", map),
    };
}

// A PDF text string: UTF-16 big-endian with its byte-order mark.
std::string textString(const std::string& utf8) {
    // FEFF is the byte-order mark that makes the string UTF-16.
    std::string out = "<FEFF";
    for (const char32_t c : mapCodePoints(utf8)) out += utf16Hex(c);
    return out + '>';
}

// The drawing operators of one page, in points from its lower left.
class PageWriter {
public:
    PageWriter(MapFont& regular, MapFont& bold) : regular_(regular), bold_(bold) {}

    // Butt caps and round joins, as MapPath promises.
    std::string ops = "0 J 1 j\n";

    void item(const MapItem& item) {
        if (const auto* path = std::get_if<MapPath>(&item)) {
            write(*path);
        } else {
            write(std::get<MapText>(item));
        }
    }
    void clip(const MapClip& c) {
        ops += "q ";
        number(c.x);
        number(c.y);
        number(c.width);
        number(c.height);
        ops += "re W n\n";
        // Inside q ... Q the colours start afresh.
        stroke_.reset();
        fill_.reset();
        width_.reset();
    }
    // Q restores the state from before the clip's q, so the remembered colours and width are
    // dropped and the next item writes its own again.
    void unclip() {
        ops += "Q\n";
        stroke_.reset();
        fill_.reset();
        width_.reset();
    }

private:
    void number(double v) {
        appendFixed(ops, v, 3);
        ops += ' ';
    }
    void colour(const MapRgb& c, bool stroke) {
        std::optional<MapRgb>& now = stroke ? stroke_ : fill_;
        // Colour and width operators are written only when they change from the last ones this
        // writer wrote.
        if (now && *now == c) return;
        now = c;
        number(c.r);
        number(c.g);
        number(c.b);
        ops += stroke ? "RG\n" : "rg\n";
    }
    void write(const MapPath& p) {
        // A path with no points, or with neither stroke nor fill, writes nothing.
        if (p.points.empty() || (!p.stroke && !p.fill)) return;
        if (p.stroke) {
            colour(*p.stroke, true);
            if (!width_ || *width_ != p.width) {
                width_ = p.width;
                number(p.width);
                ops += "w\n";
            }
        }
        if (p.fill) colour(*p.fill, false);
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            number(p.points[i].x);
            number(p.points[i].y);
            ops += i == 0 ? "m " : "l ";
        }
        if (p.closed) ops += "h ";
        // B fills then strokes, S only strokes, and f only fills.
        ops += p.stroke && p.fill ? "B\n" : p.stroke ? "S\n" : "f\n";
    }
    void write(const MapText& t) {
        // Text is painted in the fill colour, so it shares the fill cache with filled paths.
        colour(t.colour, false);
        ops += "BT /";
        // F1 and F2 are the page resources that point at objects 4 and 5.
        ops += t.bold ? "F2 " : "F1 ";
        number(t.size);
        ops += "Tf ";
        number(t.at.x);
        number(t.at.y);
        ops += "Td " + (t.bold ? bold_ : regular_).shown(t.text) + " Tj ET\n";
    }

    MapFont& regular_;
    MapFont& bold_;
    std::optional<MapRgb> stroke_, fill_;
    std::optional<double> width_;
};

// The file: catalogue, page tree, information, two fonts, each page and its
// contents, the embedded fonts' parts, and the cross-reference table with
// each object's byte offset. Version 1.6 for the catalogue's print scaling.
std::string pdfFile(const std::vector<std::string>& contents, const std::vector<MapSheet>& sheets,
                    const std::string& title, const MapFont& regularFont, const MapFont& boldFont) {
    const double k = kPointsPerMm;
    const int pages = static_cast<int>(contents.size());
    // Objects 1 to 5 and two per page come first, so the fonts' extra objects start here. Example:
    // 3 pages give 12.
    const int firstExtra = 6 + 2 * pages;
    const std::vector<std::string> regular = fontObjects(regularFont, false, firstExtra);
    const std::vector<std::string> bold =
        fontObjects(boldFont, true, firstExtra + static_cast<int>(regular.size()) - 1);
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
    std::vector<std::string> objects = {
        // Print dialogs shrink a page to the printer's margins unless told
        // not to, and a shrunk map is no longer at its scale.
        "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /PrintScaling /None >> >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
        "<< /Title " + textString(title) + " /Creator (Quavin Link) >>",
        regular.front(),
        bold.front(),
    };
    for (int i = 0; i < pages; ++i) {
        const MapSheet& sheet = sheets[static_cast<std::size_t>(i)];
        const std::string mediaBox = "[0 0 " + fixedDecimal(sheet.width * k, 3) + ' ' +
                                     fixedDecimal(sheet.height * k, 3) + ']';
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox +
                          " /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents " +
                          std::to_string(7 + 2 * i) + " 0 R >>");
        objects.push_back(stream("", contents[static_cast<std::size_t>(i)]));
    }
    objects.insert(objects.end(), regular.begin() + 1, regular.end());
    objects.insert(objects.end(), bold.begin() + 1, bold.end());
    // The comment line of high bytes marks the file as binary.
    std::string out = "%PDF-1.6\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 heads the free list; there is one entry per object, and each entry is 20 bytes.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        // Offsets are zero-padded to ten digits, as the table's fixed width needs.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

// Grid spacing for each offered scale.
double gridSpacing(MapScale scale) {
    switch (scale) {
        case MapScale::OneTo200:
            return 5.0;
        case MapScale::OneTo500:
            return 10.0;
        case MapScale::OneTo1000:
            return 20.0;
        case MapScale::OneTo2000:
            return 50.0;
        case MapScale::OneTo5000:
            return 100.0;
        case MapScale::OneTo10000:
            return 200.0;
    }
    // Reached only for a value outside the listed cases: the denominator over 50, so 1:2500 gives
    // 50.
    return static_cast<double>(scale) / 50.0;
}

// nullopt for a denominator that is not an offered scale.
std::optional<MapScale> mapScaleOf(int denominator) {
    for (const MapScale scale : kMapScales) {
        if (static_cast<int>(scale) == denominator) return scale;
    }
    return std::nullopt;
}

std::string caveMapPdf(const Cave& cave, const CaveResult& result, MapScale scale,
                       std::vector<std::string>* notes, const MapFontFiles& files,
                       MapSheets drawings) {
    const MapFontSet fonts = loadMapFonts(files, notes);
    const std::vector<MapPage> pages =
        caveMapPages(cave, result, scale, fonts, notes, true, drawings);
    // Shared across all pages, so the glyphs used collect over the whole document before pdfFile
    // writes widths and maps.
    MapFont regular{fonts.regular, {}}, bold{fonts.bold, {}};
    std::vector<std::string> contents;
    std::vector<MapSheet> sheets;
    for (const MapPage& page : pages) {
        // A new writer for each page, so every content stream writes its colours and width afresh.
        PageWriter writer(regular, bold);
        // Items are cut to the clip; the overlay comes after Q, so a tile's frame and caption stay
        // whole.
        if (page.clip) writer.clip(*page.clip);
        for (const MapItem& item : page.items) writer.item(item);
        if (page.clip) writer.unclip();
        for (const MapItem& item : page.overlay) writer.item(item);
        contents.push_back(std::move(writer.ops));
        sheets.push_back(page.sheet);
    }
    return pdfFile(contents, sheets, cave.name, regular, bold);
}

}  // namespace quavin::cave
