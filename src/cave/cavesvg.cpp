/*
 * Turns the map's laid-out pages into SVG text, converting points measured up from each sheet's
 * foot into millimetres measured down from the document's top. svgDocument stacks the pages one
 * below another and declares a clip rectangle for each page that has a clip. It then writes one
 * Inkscape layer group per entry of kMapLayers. In each group, every page adds its items of that
 * layer through an SvgWriter: its clipped items first, then its overlay outside the clip.
 * caveMapSvg puts all pages in one document, while caveMapSheets makes one document per page.
 */
#include "cavesvg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cavemap.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

// Map items measure in points (1/72 inch), and dividing by this gives millimetres, the SVG's user
// unit: 72 pt becomes 25.4 mm.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Channels run from 0 to 1; each is clamped, scaled to 255 and rounded, so r = 0.5 gives 127.5,
// rounds to 128 and is written as 80. Eight bytes hold the '#', six hex digits and the terminator.
std::string hex(const MapRgb& c) {
    const auto byte = [](double v) {
        return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return text;
}

// Replaces XML's markup characters with entities so the text reads as plain content of the title
// and text elements.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML has no control characters but tab, newline and return.
                out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

// Writes a sheet's marks in millimetres from its top left, y down, `top`
// mm below the document's top.
class SvgWriter {
public:
    // heightPt_ keeps the sheet height in points so that y can be flipped; top_ is the sheet's
    // offset in millimetres within the stacked document.
    SvgWriter(std::string& out, double sheetHeight, double top)
        : out_(out), heightPt_(sheetHeight * kPointsPerMm), top_(top) {}

    void item(const MapItem& item) {
        if (const auto* path = std::get_if<MapPath>(&item)) {
            write(*path);
        } else {
            write(std::get<MapText>(item));
        }
    }

private:
    void x(double pt) { appendFixed(out_, pt / kPointsPerMm, 3); }
    // Flips y: on a sheet 297 mm high whose top is at 307 mm, pt 0 (the sheet's foot) gives 604 mm
    // and pt equal to the full height gives 307 mm.
    void y(double pt) { appendFixed(out_, top_ + (heightPt_ - pt) / kPointsPerMm, 3); }

    void write(const MapPath& p) {
        // A path with neither stroke nor fill would draw nothing, and a path with no points would
        // have no M command, so both are skipped.
        if (p.points.empty() || (!p.stroke && !p.fill)) return;
        out_ += "<path d=\"";
        for (std::size_t i = 0; i < p.points.size(); ++i) {
            out_ += i == 0 ? "M" : " L";
            x(p.points[i].x);
            out_ += ' ';
            y(p.points[i].y);
        }
        if (p.closed) out_ += " Z";
        // SVG fills black by default, so a path without a fill must say none outright.
        out_ += "\" fill=\"" + (p.fill ? hex(*p.fill) : std::string("none")) + '"';
        if (p.stroke) {
            out_ += " stroke=\"" + hex(*p.stroke) + "\" stroke-width=\"";
            // Stroke width is in points like the coordinates, so it is converted to millimetres as
            // well.
            appendFixed(out_, p.width / kPointsPerMm, 3);
            out_ += "\" stroke-linejoin=\"round\"";
        }
        out_ += "/>\n";
    }
    void write(const MapText& t) {
        out_ += "<text x=\"";
        x(t.at.x);
        out_ += "\" y=\"";
        y(t.at.y);
        out_ += "\" font-size=\"";
        appendFixed(out_, t.size / kPointsPerMm, 3);
        out_ += '"';
        if (t.bold) out_ += " font-weight=\"bold\"";
        out_ += " fill=\"" + hex(t.colour) + "\">" + escaped(t.text) + "</text>\n";
    }

    std::string& out_;
    double heightPt_;
    double top_;
};

std::string number(double v) {
    return fixedDecimal(v, 3);
}

// A document of the pages one below another, 10 mm apart, each kind of
// mark in its layer.
std::string svgDocument(const std::vector<MapPage>& pages, const std::string& title) {
    constexpr double kGap = 10.0;
    double width = 0.0, height = 0.0;
    std::vector<double> tops;
    for (const MapPage& page : pages) {
        tops.push_back(height);
        width = std::max(width, page.sheet.width);
        height += page.sheet.height + kGap;
    }
    // A gap follows every page, so the last gap is taken off: pages 297 and 210 mm high get tops 0
    // and 307 and a total height of 517.
    if (!pages.empty()) height -= kGap;
    // The viewBox equals the width and height in mm, so one user unit is one millimetre.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" version=\"1.1\" width=\"" +
        number(width) + "mm\" height=\"" + number(height) + "mm\" viewBox=\"0 0 " + number(width) +
        ' ' + number(height) + "\" font-family=\"DejaVu Sans, sans-serif\">\n";
    out += "<title>" + escaped(title) + "</title>\n<defs>\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].clip) continue;
        const MapClip& c = *pages[i].clip;
        const double k = kPointsPerMm;
        // Clip ids number the pages from 1 to match the url(#sheetN) written below. c.y + c.height
        // is the clip's top edge in points above the sheet's foot; flipped and offset by the
        // page's top, it gives the rect's y in mm.
        out += "<clipPath id=\"sheet" + std::to_string(i + 1) + "\"><rect x=\"" + number(c.x / k) +
               "\" y=\"" + number(tops[i] + pages[i].sheet.height - (c.y + c.height) / k) +
               "\" width=\"" + number(c.width / k) + "\" height=\"" + number(c.height / k) +
               "\"/></clipPath>\n";
    }
    out += "</defs>\n";
    // Layers are written in kMapLayers order, so a later layer draws over an earlier one. Each
    // page is walked once per layer, and only items of that layer are written.
    for (const MapLayer layer : kMapLayers) {
        const std::string name = mapLayerName(layer);
        out += "<g inkscape:groupmode=\"layer\" inkscape:label=\"" + name + "\" id=\"" + name +
               "\">\n";
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const MapPage& page = pages[i];
            SvgWriter writer(out, page.sheet.height, tops[i]);
            const auto layerOf = [](const MapItem& item) {
                return std::visit([](const auto& x) { return x.layer; }, item);
            };
            // A page's items are clipped to its clip rectangle when it has one. Overlay items are
            // written after the clipped group closes, so they are never clipped.
            out += page.clip ? "<g clip-path=\"url(#sheet" + std::to_string(i + 1) + ")\">\n"
                             : std::string("<g>\n");
            for (const MapItem& item : page.items) {
                if (layerOf(item) == layer) writer.item(item);
            }
            out += "</g>\n";
            for (const MapItem& item : page.overlay) {
                if (layerOf(item) == layer) writer.item(item);
            }
        }
        out += "</g>\n";
    }
    return out + "</svg>\n";
}

}  // namespace

std::string caveMapSvg(const Cave& cave, const CaveResult& result, MapScale scale,
                       std::vector<std::string>* notes, MapSheets sheets) {
    const MapFontSet fonts = loadMapFonts({}, nullptr);
    return svgDocument(caveMapPages(cave, result, scale, fonts, notes, false, sheets), cave.name);
}

std::vector<MapSheetSvg> caveMapSheets(const Cave& cave, const CaveResult& result, MapScale scale,
                                       std::vector<std::string>* notes, MapSheets which) {
    const MapFontSet fonts = loadMapFonts({}, nullptr);
    std::vector<MapSheetSvg> sheets;
    // Each page becomes a document of that page alone, so its top is 0 and its size is the sheet's
    // own size.
    for (const MapPage& page : caveMapPages(cave, result, scale, fonts, notes, true, which)) {
        sheets.push_back({page.title, page.sheet.width, page.sheet.height,
                          svgDocument({page}, cave.name + " - " + page.title)});
    }
    return sheets;
}

}  // namespace quavin::cave
