// The cave map drawn once, as a short list of lines, outlines and words on
// each sheet, which the PDF and the SVG writers both write out: the same
// text, colours and places on paper and in a drawing program.
//
// The map holds the plan (north up) and the extended profile, each on its
// own sheet with its own grid, scale bar, legend of section colours and
// title block; the profile's grid is labelled in depths. A drawing larger
// than an A0 sheet is printed on numbered A4 sheets, edge to edge, after an
// overview page that shows where each sheet lies; a map with a drawing that
// would take more than kMaxMapTiles sheets is refused (MapTooLarge), naming
// for each drawing (plan, profile) the offered scales at which it fits.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "cave.h"
#include "cavepalette.h"
#include "cavepdf.h"
#include "caveresult.h"
#include "truetypefont.h"

namespace quavin::cave {

// What each mark on the map is, in drawing order; a layer of its own in the SVG.
enum class MapLayer { Grid, Walls, Centreline, Stations, Labels, Depths, Legend, Title };
inline constexpr std::array kMapLayers = {
    MapLayer::Grid,   MapLayer::Walls,  MapLayer::Centreline, MapLayer::Stations,
    MapLayer::Labels, MapLayer::Depths, MapLayer::Legend,     MapLayer::Title};
// "walls"
const char* mapLayerName(MapLayer layer);

struct MapRgb {
    double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1

    bool operator==(const MapRgb&) const = default;
};

MapRgb mapRgb(const MapColour& colour);

// Points (1/72 inch) from the sheet's lower left corner, y up.
struct MapPoint {
    double x = 0.0;
    double y = 0.0;
};

// A line through the points (butt ends, round joins), or an outline when
// closed; stroked, filled or both.
struct MapPath {
    MapLayer layer = MapLayer::Grid;
    std::vector<MapPoint> points;
    bool closed = false;
    std::optional<MapRgb> stroke;
    std::optional<MapRgb> fill;
    double width = 0.5;  // points
};

// One line of text, its baseline starting at `at`.
struct MapText {
    MapLayer layer = MapLayer::Labels;
    MapPoint at;
    double size = 8.0;  // points
    bool bold = false;
    MapRgb colour;
    std::string text;  // UTF-8
};

using MapItem = std::variant<MapPath, MapText>;

struct MapClip {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;  // points
};

struct MapPage {
    std::string title;  // "plan", "profile", "plan, sheet 3 of 6", "plan, overview"
    MapSheet sheet;     // millimetres
    std::vector<MapItem> items;
    std::optional<MapClip> clip;   // items are cut to it (a tile of a larger drawing)
    std::vector<MapItem> overlay;  // drawn over the items, not cut (a tile's frame and caption)
};

// The map's fonts, to measure text: DejaVu Sans when its files read, else
// Helvetica's metrics (the PDF then sets the text in Helvetica).
struct MapTypeface {
    std::optional<TrueTypeFont> embedded;
    std::string name;                                          // "DejaVuSans"
    double width(const std::string& utf8, double size) const;  // points
};
struct MapFontSet {
    MapTypeface regular, bold;
};
MapFontSet loadMapFonts(const MapFontFiles& files, std::vector<std::string>* notes);

// UTF-8 as code points (a broken sequence is one U+FFFD), and as the bytes
// of Helvetica's WinAnsi encoding (Latin-1 letters kept, others '?').
std::u32string mapCodePoints(const std::string& utf8);
std::string mapWinAnsi(const std::string& utf8);

inline constexpr int kMaxMapTiles = 100;

// How one drawing of the map ("plan", "profile") takes paper at the chosen
// scale, and every offered scale at which it fits (on one sheet up to A0, or
// on at most kMaxMapTiles A4 tiles), largest first.
struct SheetFit {
    std::string what;
    double widthMm = 0.0, heightMm = 0.0;  // the drawing's sheet
    int tiles = 1;                         // A4 sheets past A0, else 1
    bool fits = true;
    std::vector<MapScale> scales;
};

// The drawings `sheets` asks for at the scale, in print order. Throws
// MapWithoutProfile for the profile alone of a result that has none.
std::vector<SheetFit> mapFits(const Cave& cave, const CaveResult& result, MapScale scale,
                              MapSheets sheets = MapSheets::PlanAndProfile);

// A map too large at its scale: what() says so in one line ("the profile of
// X at 1:2000 is 65.4 x 0.1 m of paper, 345 A4 sheets (at most 100); scales
// that fit: plan 1:2000, 1:5000, 1:10000; profile 1:10000"); fits() holds
// every drawing asked for, those that fit too.
class MapTooLarge : public std::runtime_error {
public:
    explicit MapTooLarge(const std::string& text, std::vector<SheetFit> fits = {})
        : std::runtime_error(text), fits_(std::move(fits)) {}
    const std::vector<SheetFit>& fits() const { return fits_; }

private:
    std::vector<SheetFit> fits_;
};

// The profile alone asked of a result without an extended profile.
class MapWithoutProfile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A tile's sheet, and the part of it a tile of the drawing fills (mm).
inline constexpr double kTileWidth = 190.0;
inline constexpr double kTileHeight = 265.0;

// Every page of the map in print order: the plan, then the extended
// profile when the result has one (or the one drawing `sheets` asks for);
// each drawing larger than A0 as an overview and its numbered A4 tiles when
// `tiled`, else whole (the SVG export, for a drawing program, takes any
// size). Throws MapTooLarge, and MapWithoutProfile (see mapFits).
std::vector<MapPage> caveMapPages(const Cave& cave, const CaveResult& result, MapScale scale,
                                  const MapFontSet& fonts, std::vector<std::string>* notes,
                                  bool tiled = true, MapSheets sheets = MapSheets::PlanAndProfile);

}  // namespace quavin::cave
