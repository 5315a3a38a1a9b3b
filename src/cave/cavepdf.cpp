#include "cavepdf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "caveexport.h"
#include "looseplan.h"
#include "surveyexport.h"
#include "truetypefont.h"

namespace quavin::cave {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMargin = 10.0;         // mm, what printers cannot reach
constexpr double kPad = 8.0;             // mm between the cave and the map's edge (grid labels)
constexpr double kFooter = 48.0;         // mm below the map: scale bar and title block
constexpr double kTitleWidth = 96.0;     // mm
constexpr double kContentWidth = 190.0;  // mm: scale bar and title block side by side
constexpr double kTitleHeight = 42.0;    // mm
constexpr double kLabelSize = 5.0;       // pt, station names

struct Rgb {
    double r, g, b;
};

// Well-separated colours, one per section in cave order, then round again.
constexpr std::array<Rgb, 10> kSectionColours = {{
    {0.894, 0.102, 0.110},
    {0.216, 0.494, 0.722},
    {0.302, 0.686, 0.290},
    {0.596, 0.306, 0.639},
    {1.000, 0.498, 0.000},
    {0.651, 0.337, 0.157},
    {0.969, 0.506, 0.749},
    {0.000, 0.600, 0.600},
    {0.400, 0.400, 0.000},
    {0.200, 0.200, 0.600},
}};

// Helvetica's advance widths in thousandths of an em, for the printable ASCII
// characters from the blank on; other characters count as the widest lower case.
constexpr std::array<int, 95> kHelveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};

// Text as the bytes of Helvetica's WinAnsi encoding: ASCII as it is, the
// Latin-1 letters by their code, anything else '?'; control characters blank.
std::string winAnsi(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t length = (c & 0xe0) == 0xc0   ? 2
                             : (c & 0xf0) == 0xe0 ? 3
                             : (c & 0xf8) == 0xf0 ? 4
                                                  : 1;
        if (i + length > utf8.size()) length = 1;
        unsigned code = 0;
        if (length == 2) {
            code = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3fu);
        }
        out += code >= 0xa0 && code <= 0xff ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}

// UTF-8 as code points; a broken sequence is one U+FFFD.
std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xe0) == 0xc0 ? 2
                                   : (c & 0xf0) == 0xe0 ? 3
                                   : (c & 0xf8) == 0xf0 ? 4
                                                        : 0;
        char32_t code = length == 1   ? c
                        : length == 2 ? c & 0x1fu
                        : length == 3 ? c & 0x0fu
                                      : c & 0x07u;
        bool whole = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3fu);
        }
        out += whole ? code : U'\ufffd';
        i += whole ? length : 1;
    }
    return out;
}

// A PDF string literal of WinAnsi bytes.
std::string literal(const std::string& ansi) {
    std::string out = "(";
    for (const char c : ansi) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ')';
}

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v & 0xffffu);
    return text;
}

// UTF-16 big-endian hex digits, as ToUnicode maps and text strings take them.
std::string utf16Hex(char32_t c) {
    if (c < 0x10000) return hex4(c);
    const char32_t v = c - 0x10000;
    return hex4(0xd800 + (v >> 10)) + hex4(0xdc00 + (v & 0x3ff));
}

// A font the map's text is set in: a TrueType font embedded whole, whose
// glyphs are written by number (two bytes each) and remembered for the
// widths and the ToUnicode map; or, when its file is unusable, the standard
// Helvetica in WinAnsi, where other letters are "?".
struct MapFont {
    std::optional<TrueTypeFont> embedded;
    std::string name;                   // /BaseFont of the embedded font
    std::map<uint16_t, char32_t> used;  // glyph -> the character it shows

    uint16_t glyphOf(char32_t c) const {
        if (c < 0x20 || c == 0x7f) c = U' ';
        const uint16_t g = embedded->glyph(c);
        return g != 0 ? g : embedded->glyph(U'?');
    }
    double width(const std::string& utf8, double size) const {
        double units = 0.0;
        if (embedded) {
            for (const char32_t c : codePoints(utf8)) units += embedded->advance(glyphOf(c));
        } else {
            for (const char ch : winAnsi(utf8)) {
                const auto c = static_cast<unsigned char>(ch);
                units += c >= 32 && c < 127 ? kHelveticaWidths[c - 32] : 667;
            }
        }
        return units * size / 1000.0;
    }
    // The operand of Tj.
    std::string shown(const std::string& utf8) {
        if (!embedded) return literal(winAnsi(utf8));
        std::string out = "<";
        for (char32_t c : codePoints(utf8)) {
            if (c < 0x20 || c == 0x7f) c = U' ';
            const uint16_t g = glyphOf(c);
            used.emplace(g, embedded->glyph(c) == g ? c : U'?');
            out += hex4(g);
        }
        return out + '>';
    }
};

struct MapFonts {
    MapFont regular, bold;
};

// The drawing operators of the page, in points from the sheet's lower left.
class Canvas {
public:
    explicit Canvas(MapFonts& f) : fonts(f) {}
    std::string ops;
    MapFonts& fonts;

    void number(double v) {
        appendFixed(ops, v, 3);
        ops += ' ';
    }
    void colour(const Rgb& c, bool stroke) {
        number(c.r);
        number(c.g);
        number(c.b);
        ops += stroke ? "RG\n" : "rg\n";
    }
    void width(double pt) {
        number(pt);
        ops += "w\n";
    }
    void line(double x0, double y0, double x1, double y1) {
        number(x0);
        number(y0);
        ops += "m ";
        number(x1);
        number(y1);
        ops += "l S\n";
    }
    void rect(double x, double y, double w, double h, const char* paint) {
        number(x);
        number(y);
        number(w);
        number(h);
        ops += "re ";
        ops += paint;
        ops += '\n';
    }
    double textWidth(const std::string& utf8, double size, bool bold = false) const {
        return (bold ? fonts.bold : fonts.regular).width(utf8, size);
    }
    void text(double x, double y, double size, const std::string& utf8, bool bold = false) {
        ops += "BT /";
        ops += bold ? "F2 " : "F1 ";
        number(size);
        ops += "Tf ";
        number(x);
        number(y);
        ops += "Td " + (bold ? fonts.bold : fonts.regular).shown(utf8) + " Tj ET\n";
    }
};

struct Extent {
    double minEast = 0.0, maxEast = 0.0, minNorth = 0.0, maxNorth = 0.0;
    bool any = false;
};

bool finite(const Position& p) {
    return std::isfinite(p.east) && std::isfinite(p.north);
}

Extent extentOf(const CaveResult& result) {
    Extent e;
    for (const ResultStation& s : result.stations) {
        if (!finite(s.position)) continue;
        if (!e.any) {
            e = {s.position.east, s.position.east, s.position.north, s.position.north, true};
            continue;
        }
        e.minEast = std::min(e.minEast, s.position.east);
        e.maxEast = std::max(e.maxEast, s.position.east);
        e.minNorth = std::min(e.minNorth, s.position.north);
        e.maxNorth = std::max(e.maxNorth, s.position.north);
    }
    return e;
}

double mmPerMetre(MapScale scale) {
    return 1000.0 / static_cast<double>(scale);
}

// Where the plan goes on the sheet: sheet millimetres of ground point (e, n).
struct Placement {
    double x0 = 0.0, y0 = 0.0;  // sheet mm of the extent's south-west corner
    double mmPerM = 1.0;
    double mapLeft = 0.0, mapBottom = 0.0, mapRight = 0.0, mapTop = 0.0;  // mm
    Extent extent;
    double xMm(double east) const { return x0 + (east - extent.minEast) * mmPerM; }
    double yMm(double north) const { return y0 + (north - extent.minNorth) * mmPerM; }
};

Placement place(const Extent& extent, const MapSheet& sheet, MapScale scale) {
    Placement p;
    p.extent = extent;
    p.mmPerM = mmPerMetre(scale);
    p.mapLeft = kMargin;
    p.mapRight = sheet.width - kMargin;
    p.mapBottom = kMargin + kFooter;
    p.mapTop = sheet.height - kMargin;
    const double w = (extent.maxEast - extent.minEast) * p.mmPerM;
    const double h = (extent.maxNorth - extent.minNorth) * p.mmPerM;
    p.x0 = (p.mapLeft + p.mapRight - w) / 2.0;
    p.y0 = (p.mapBottom + p.mapTop - h) / 2.0;
    return p;
}

std::string metresText(double metres) {
    std::string text = fixedDecimal(metres, std::abs(metres - std::round(metres)) < 1e-9 ? 0 : 1);
    return text + " m";
}

// The multiples of `step` from `from` to `to`, counted rather than stepped (far
// from the origin `e + step` is `e` again); none beyond kMaxGridLines.
constexpr double kMaxGridLines = 2000.0;

std::vector<double> gridLines(double from, double to, double step) {
    std::vector<double> lines;
    const double first = std::ceil(from / step);
    const double count = std::floor(to / step) - first + 1.0;
    if (!(step > 0.0) || !(count > 0.0) || count > kMaxGridLines) return lines;
    for (int i = 0; i < static_cast<int>(count); ++i) lines.push_back((first + i) * step);
    return lines;
}

void drawGrid(Canvas& c, const Placement& p, MapScale scale) {
    const double g = gridSpacing(scale);
    const double east0 = p.extent.minEast + (p.mapLeft - p.x0) / p.mmPerM;
    const double east1 = p.extent.minEast + (p.mapRight - p.x0) / p.mmPerM;
    const double north0 = p.extent.minNorth + (p.mapBottom - p.y0) / p.mmPerM;
    const double north1 = p.extent.minNorth + (p.mapTop - p.y0) / p.mmPerM;
    const double k = kPointsPerMm;
    c.colour({0.78, 0.78, 0.78}, true);
    c.width(0.3);
    const std::vector<double> eastings = gridLines(east0, east1, g);
    const std::vector<double> northings = gridLines(north0, north1, g);
    for (const double e : eastings) {
        const double x = p.xMm(e) * k;
        c.line(x, p.mapBottom * k, x, p.mapTop * k);
    }
    for (const double n : northings) {
        const double y = p.yMm(n) * k;
        c.line(p.mapLeft * k, y, p.mapRight * k, y);
    }
    c.colour({0.45, 0.45, 0.45}, false);
    for (const double e : eastings) {
        c.text(p.xMm(e) * k + 1.0, (p.mapBottom + 1.0) * k, 5.0, fixedDecimal(e, 0));
    }
    for (const double n : northings) {
        c.text((p.mapLeft + 1.0) * k, p.yMm(n) * k + 1.0, 5.0, fixedDecimal(n, 0));
    }
    c.colour({0.0, 0.0, 0.0}, true);
    c.width(0.6);
    c.rect(p.mapLeft * k, p.mapBottom * k, (p.mapRight - p.mapLeft) * k,
           (p.mapTop - p.mapBottom) * k, "S");
}

// Names are placed in order and skipped where they would cover one already
// placed: a hash of 20 pt cells keeps that linear.
class LabelSpace {
public:
    bool take(double x, double y, double w, double h) {
        const auto cx0 = cell(x), cx1 = cell(x + w), cy0 = cell(y), cy1 = cell(y + h);
        for (auto cx = cx0; cx <= cx1; ++cx) {
            for (auto cy = cy0; cy <= cy1; ++cy) {
                const auto found = cells_.find(key(cx, cy));
                if (found == cells_.end()) continue;
                for (const Box& b : found->second) {
                    if (x < b.x + b.w && b.x < x + w && y < b.y + b.h && b.y < y + h) return false;
                }
            }
        }
        for (auto cx = cx0; cx <= cx1; ++cx) {
            for (auto cy = cy0; cy <= cy1; ++cy) cells_[key(cx, cy)].push_back({x, y, w, h});
        }
        return true;
    }

private:
    struct Box {
        double x, y, w, h;
    };
    static int64_t cell(double v) { return static_cast<int64_t>(std::floor(v / 20.0)); }
    static int64_t key(int64_t cx, int64_t cy) { return cx * 1'000'003 + cy; }
    std::unordered_map<int64_t, std::vector<Box>> cells_;
};

// Sections tied to nothing, drawn beside the cave in grey.
constexpr Rgb kLooseColour = {0.6, 0.6, 0.6};

void drawPlan(Canvas& c, const Cave& cave, const CaveResult& result, const LoosePlan& loose,
              const Placement& p) {
    const double k = kPointsPerMm;
    std::map<int64_t, std::size_t> colourOf;
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        colourOf.emplace(cave.sections[i].sectionId, i % kSectionColours.size());
    }
    // Legs grouped by colour, each group one run of operators; butt ends, so
    // that a leg is exactly as long on paper as at scale.
    c.ops += "0 J 1 j\n";
    c.width(0.5 * k);
    const std::size_t other = kSectionColours.size(), looseColour = other + 1;
    std::vector<std::vector<const ResultLeg*>> byColour(kSectionColours.size() + 2);
    for (const ResultLeg& leg : result.legs) {
        const auto found = colourOf.find(leg.sectionId);
        const bool apart = leg.from < loose.loose.size() && leg.to < loose.loose.size() &&
                           loose.loose[leg.from] && loose.loose[leg.to];
        byColour[apart                     ? looseColour
                 : found == colourOf.end() ? other
                                           : found->second]
            .push_back(&leg);
    }
    for (std::size_t colour = 0; colour < byColour.size(); ++colour) {
        if (byColour[colour].empty()) continue;
        c.colour(colour < other          ? kSectionColours[colour]
                 : colour == looseColour ? kLooseColour
                                         : Rgb{0.3, 0.3, 0.3},
                 true);
        for (const ResultLeg* leg : byColour[colour]) {
            if (leg->from >= result.stations.size() || leg->to >= result.stations.size()) continue;
            const Position& a = result.stations[leg->from].position;
            const Position& b = result.stations[leg->to].position;
            if (!finite(a) || !finite(b)) continue;
            c.line(p.xMm(a.east) * k, p.yMm(a.north) * k, p.xMm(b.east) * k, p.yMm(b.north) * k);
        }
    }
    // Fixed points as open triangles, then the names that fit.
    c.colour({0.0, 0.0, 0.0}, true);
    c.width(0.4);
    for (const ResultStation& s : result.stations) {
        if (!s.fixed || !finite(s.position)) continue;
        const double x = p.xMm(s.position.east) * k, y = p.yMm(s.position.north) * k;
        c.number(x - 3.0);
        c.number(y - 2.0);
        c.ops += "m ";
        c.number(x + 3.0);
        c.number(y - 2.0);
        c.ops += "l ";
        c.number(x);
        c.number(y + 3.2);
        c.ops += "l s\n";
    }
    c.colour({0.1, 0.1, 0.1}, false);
    LabelSpace space;
    for (const LoosePlanGroup& group : loose.groups) {
        const std::string& label = group.label;
        const double x = p.xMm(group.labelEast) * k, y = p.yMm(group.labelNorth) * k + 3.0 * k;
        space.take(x, y, c.textWidth(label, 7.0, true), 7.0);
        c.text(x, y, 7.0, label, true);
    }
    for (const ResultStation& s : result.stations) {
        if (!finite(s.position)) continue;
        const std::string& name = s.name;
        const double x = p.xMm(s.position.east) * k + 1.2, y = p.yMm(s.position.north) * k + 1.2;
        if (space.take(x, y, c.textWidth(name, kLabelSize), kLabelSize)) {
            c.text(x, y, kLabelSize, name);
        }
    }
}

void drawScaleBar(Canvas& c, MapScale scale) {
    const double k = kPointsPerMm;
    const double g = gridSpacing(scale);
    const double segment = g * mmPerMetre(scale);  // mm
    const double x = kMargin + 4.0, y = kMargin + 14.0, h = 2.5;
    c.colour({0.0, 0.0, 0.0}, true);
    c.colour({0.0, 0.0, 0.0}, false);
    c.width(0.5);
    for (int i = 0; i < 3; ++i) {
        c.rect((x + i * segment) * k, y * k, segment * k, h * k, i % 2 == 0 ? "B" : "S");
        c.text((x + i * segment) * k - 2.0, (y + h + 1.5) * k, 7.0, metresText(i * g));
    }
    c.text((x + 3 * segment) * k - 2.0, (y + h + 1.5) * k, 7.0, metresText(3 * g));
    c.text(x * k, (y - 6.0) * k, 9.0, "Scale 1:" + std::to_string(static_cast<int>(scale)), true);
}

void drawNorthArrow(Canvas& c, const Placement& p) {
    const double k = kPointsPerMm;
    const double x = (p.mapRight - 10.0) * k, y = (p.mapTop - 22.0) * k, h = 14.0 * k;
    c.colour({0.0, 0.0, 0.0}, false);
    c.colour({0.0, 0.0, 0.0}, true);
    c.width(0.6);
    // Left half filled, right half open: readable in black and white.
    c.number(x);
    c.number(y + h);
    c.ops += "m ";
    c.number(x - 2.5 * k);
    c.number(y);
    c.ops += "l ";
    c.number(x);
    c.number(y + 0.25 * h);
    c.ops += "l f\n";
    c.number(x);
    c.number(y + h);
    c.ops += "m ";
    c.number(x + 2.5 * k);
    c.number(y);
    c.ops += "l ";
    c.number(x);
    c.number(y + 0.25 * h);
    c.ops += "l s\n";
    c.text(x - c.textWidth("N", 11.0, true) / 2.0, y + h + 2.0 * k, 11.0, "N", true);
}

std::string datesText(const Cave& cave) {
    std::set<std::string> dates;
    for (const CaveSection& section : cave.sections) {
        dates.insert(section.section.dateSurvey.formatDate());
    }
    std::string text;
    for (const std::string& date : dates) text += (text.empty() ? "" : ", ") + date;
    if (dates.size() > 3) text = *dates.begin() + " to " + *dates.rbegin();
    return text.empty() ? "not recorded" : text;
}

std::string teamText(const Cave& cave) {
    std::vector<std::string> names;
    for (const Trip& trip : cave.trips) {
        for (const TeamMember& member : trip.team) {
            if (std::find(names.begin(), names.end(), member.name) == names.end()) {
                names.push_back(member.name);
            }
        }
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "not recorded" : text;
}

std::string declinationText(const Cave& cave, const CaveResult& result) {
    using D = Calibration::Declination;
    std::set<std::string> kinds;
    for (const CaveSection& section : cave.sections) {
        const Calibration& c = tripOf(cave, section).calibration;
        if (c.declination == D::Degrees) {
            kinds.insert(fixedDecimal(c.declinationDegrees, 2) + " deg");
        } else if (c.declination == D::Auto) {
            // Only Survex computes it, and only from a real position.
            kinds.insert(caveEpsg(cave) != 0 && result.closedBySurvex &&
                                 !result.declinationNotApplied
                             ? "automatic (IGRF)"
                             : "automatic, not applied");
        }
    }
    std::string text;
    for (const std::string& kind : kinds) text += (text.empty() ? "" : ", ") + kind;
    if (declinationNotSet(cave)) {
        return text.empty() ? "Declination not set"
                            : "Declination " + text + "; not set for some trips";
    }
    return "Declination " + (text.empty() ? std::string("not recorded") : text);
}

// Cut to the width, with "..." where it was cut.
std::string fitted(const MapFont& font, const std::string& utf8, double size, double width) {
    if (font.width(utf8, size) <= width) return utf8;
    std::string text = utf8;
    while (!text.empty() && font.width(text + "...", size) > width) {
        // A whole character at a time.
        while (text.size() > 1 && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) {
            text.pop_back();
        }
        text.pop_back();
    }
    return text + "...";
}

void drawTitleBlock(Canvas& c, const Cave& cave, const CaveResult& result, const MapSheet& sheet,
                    MapScale scale) {
    const double k = kPointsPerMm;
    const double x = sheet.width - kMargin - kTitleWidth, y = kMargin;
    const double inner = (kTitleWidth - 8.0) * k;
    c.colour({0.0, 0.0, 0.0}, true);
    c.colour({0.0, 0.0, 0.0}, false);
    c.width(0.8);
    c.rect(x * k, y * k, kTitleWidth * k, kTitleHeight * k, "S");
    const double left = (x + 4.0) * k;
    double line = (y + kTitleHeight - 9.0) * k;
    c.text(left, line, 14.0,
           fitted(c.fonts.bold, cave.name.empty() ? "Cave" : cave.name, 14.0, inner), true);
    std::string system =
        caveEpsg(cave) != 0 ? "EPSG:" + std::to_string(caveEpsg(cave)) : "local grid";
    const std::vector<std::string> lines = {
        "Plan, scale 1:" + std::to_string(static_cast<int>(scale)) + ", grid " +
            metresText(gridSpacing(scale)) + ", " + system,
        "Surveyed " + datesText(cave),
        "Team: " + teamText(cave),
        declinationText(cave, result),
        result.closedBySurvex ? "Loops closed by Survex" : "Loops not closed (Survex not used)",
    };
    for (const std::string& text : lines) {
        line -= 5.6 * k;
        c.text(left, line, 8.0, fitted(c.fonts.regular, text, 8.0, inner));
    }
    c.text(left, (y + 2.0) * k, 6.0, "Quavin Link - print at actual size (100 %)");
}

// Deflated, for a stream with /Filter /FlateDecode; empty if zlib fails.
std::string deflated(const std::string& bytes) {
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
    if (!font.embedded) {
        return {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica") +
                (bold ? "-Bold" : "") + " /Encoding /WinAnsiEncoding >>"};
    }
    const TrueTypeFont& tt = *font.embedded;
    const auto ref = [first](int i) { return std::to_string(first + i) + " 0 R"; };
    std::string widths = "[";
    for (const auto& [glyph, c] : font.used) {
        widths += std::to_string(glyph) + " [" + fixedDecimal(tt.advance(glyph), 3) + "] ";
    }
    widths += ']';
    std::string file = deflated(tt.bytes());
    const std::string fileDictionary = "/Length1 " + std::to_string(tt.bytes().size()) +
                                       (file.empty() ? "" : " /Filter /FlateDecode");
    if (file.empty()) file = tt.bytes();
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, char32_t>> pairs(font.used.begin(), font.used.end());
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
        "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.name +
            " /Encoding /Identity-H /DescendantFonts [" + ref(0) + "] /ToUnicode " + ref(3) + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /FontDescriptor " +
            ref(1) + " /CIDToGIDMap /Identity /W " + widths + " >>",
        "<< /Type /FontDescriptor /FontName /" + font.name + " /Flags 32 /FontBBox [" +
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
    std::string out = "<FEFF";
    for (const char32_t c : codePoints(utf8)) out += utf16Hex(c);
    return out + '>';
}

// The file: catalogue, page tree, page, contents, two fonts, information,
// the embedded fonts' parts, and the cross-reference table with each
// object's byte offset. Version 1.6 for the catalogue's print scaling.
std::string pdfFile(const std::string& contents, const MapSheet& sheet, const std::string& title,
                    const MapFonts& fonts) {
    const double k = kPointsPerMm;
    std::string mediaBox =
        "[0 0 " + fixedDecimal(sheet.width * k, 3) + ' ' + fixedDecimal(sheet.height * k, 3) + ']';
    const std::vector<std::string> regular = fontObjects(fonts.regular, false, 8);
    const std::vector<std::string> bold =
        fontObjects(fonts.bold, true, 8 + static_cast<int>(regular.size()) - 1);
    std::vector<std::string> objects = {
        // Print dialogs shrink a page to the printer's margins unless told
        // not to, and a shrunk map is no longer at its scale.
        "<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /PrintScaling /None >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox +
            " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(contents.size()) + " >>\nstream\n" + contents +
            "\nendstream",
        regular.front(),
        bold.front(),
        "<< /Title " + textString(title) + " /Creator (Quavin Link) >>",
    };
    objects.insert(objects.end(), regular.begin() + 1, regular.end());
    objects.insert(objects.end(), bold.begin() + 1, bold.end());
    std::string out = "%PDF-1.6\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Info 7 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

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
    }
    return static_cast<double>(scale) / 50.0;
}

namespace {

MapSheet sheetFor(const Extent& e, MapScale scale) {
    const double mmPerM = mmPerMetre(scale);
    const double width =
        std::max((e.maxEast - e.minEast) * mmPerM + 2 * kPad, kContentWidth) + 2 * kMargin;
    const double height = (e.maxNorth - e.minNorth) * mmPerM + 2 * kPad + 2 * kMargin + kFooter;
    // A4 to A0, each portrait then landscape.
    const std::array<MapSheet, 10> sheets = {{
        {"A4", 210, 297},
        {"A4 landscape", 297, 210},
        {"A3", 297, 420},
        {"A3 landscape", 420, 297},
        {"A2", 420, 594},
        {"A2 landscape", 594, 420},
        {"A1", 594, 841},
        {"A1 landscape", 841, 594},
        {"A0", 841, 1189},
        {"A0 landscape", 1189, 841},
    }};
    for (const MapSheet& sheet : sheets) {
        if (width <= sheet.width && height <= sheet.height) return sheet;
    }
    return {"custom", std::ceil(width), std::ceil(height)};
}

// The plan's extent with the loose groups' labels, which run east of their group.
Extent labelledExtent(const CaveResult& result, const LoosePlan& loose, MapScale scale,
                      const MapFonts& fonts) {
    Extent e = extentOf(result);
    for (const LoosePlanGroup& group : loose.groups) {
        const double end =
            group.labelEast + fonts.bold.width(group.label, 7.0) / kPointsPerMm / mmPerMetre(scale);
        e.maxEast = std::max(e.maxEast, end);
    }
    return e;
}

}  // namespace

MapSheet mapSheet(const CaveResult& result, MapScale scale) {
    return sheetFor(extentOf(result), scale);
}

std::string caveMapPdf(const Cave& cave, const CaveResult& placed, MapScale scale,
                       std::vector<std::string>* notes, const MapFontFiles& files) {
    MapFonts fonts;
    for (auto [font, path] :
         {std::pair{&fonts.regular, &files.regular}, {&fonts.bold, &files.bold}}) {
        font->embedded = TrueTypeFont::load(*path);
        if (!font->embedded) {
            if (notes) {
                notes->push_back("The map's font " + *path +
                                 " cannot be read (Debian package fonts-dejavu-core): its text is "
                                 "in Helvetica, where letters beyond Western European ones print "
                                 "as \"?\".");
            }
            continue;
        }
        for (const char c : std::filesystem::path(*path).stem().string()) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') font->name += c;
        }
        if (font->name.empty()) font->name = "Embedded";
    }
    const LoosePlan loose = loosePlan(cave, placed);
    CaveResult result = placed;
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        result.stations[i].position = loose.positions[i];
    }
    const Extent extent = labelledExtent(result, loose, scale, fonts);
    const MapSheet sheet = sheetFor(extent, scale);
    const Placement placement = place(extent, sheet, scale);
    Canvas canvas(fonts);
    canvas.ops.reserve(result.legs.size() * 48 + result.stations.size() * 64 + 4096);
    drawGrid(canvas, placement, scale);
    drawPlan(canvas, cave, result, loose, placement);
    drawNorthArrow(canvas, placement);
    drawScaleBar(canvas, scale);
    drawTitleBlock(canvas, cave, result, sheet, scale);
    return pdfFile(canvas.ops, sheet, cave.name, fonts);
}

}  // namespace quavin::cave
