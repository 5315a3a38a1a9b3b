// The printable map of a cave: a PDF of the plan (north up) and the extended
// profile at a chosen scale, true to scale when printed at actual size
// (which the file asks print dialogs for), each with a grid, a scale bar, a
// legend of section colours and a title block (see cavemap.h). Written by hand (vector lines, and
// DejaVu Sans embedded so that names keep letters of any script), so that every length on paper is
// exact.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

// The scales a cave map is printed at (the denominator: 500 is 1:500).
enum class MapScale : int {
    OneTo200 = 200,
    OneTo500 = 500,
    OneTo1000 = 1000,
    OneTo2000 = 2000,
    OneTo5000 = 5000,
    OneTo10000 = 10000
};
// Every scale offered, largest (most detailed) first.
inline constexpr std::array kMapScales = {MapScale::OneTo200,  MapScale::OneTo500,
                                          MapScale::OneTo1000, MapScale::OneTo2000,
                                          MapScale::OneTo5000, MapScale::OneTo10000};
// The offered scale of that denominator; nothing for another number.
std::optional<MapScale> mapScaleOf(int denominator);

// The drawings a map holds: both (the plan, then the extended profile when
// the result has one), the plan alone, or the extended profile alone.
enum class MapSheets { PlanAndProfile, Plan, Profile };

// Metres on the ground per grid square and per scale-bar segment.
double gridSpacing(MapScale scale);

// The sheet a map is printed on, in millimetres, and its name ("A4", "A3
// landscape", or "custom" when the cave needs more than A0).
struct MapSheet {
    std::string name;
    double width = 0.0;
    double height = 0.0;
};

// The smallest ISO A sheet (A4 to A0, portrait or landscape) that holds the
// cave's plan at the scale with margins, grid labels, scale bar and title
// block; past A0, "custom" of exactly the drawing's size (printed on A4
// tiles after an overview).
MapSheet mapSheet(const CaveResult& result, MapScale scale);

// The whole PDF file, a page per sheet of caveMapPages: the passage walls,
// the legs in their sections' colours (cavepalette.h), fixed points as
// triangles, station names and depths where they do not cover another name.
// The title block names the cave, its dates, its team, its length and depth
// range, its declination per trip ("not set" where a trip has none), the
// scale and the coordinate system. Throws MapTooLarge (cavemap.h) for a cave
// that would take more than kMaxMapTiles sheets at the scale.
// The text is set in the TrueType fonts of `fonts`, embedded in the file;
// where one cannot be read, in the standard Helvetica (letters outside
// Western European ones print as "?"), and a line in `notes` says so.
struct MapFontFiles {
    std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};
std::string caveMapPdf(const Cave& cave, const CaveResult& result, MapScale scale,
                       std::vector<std::string>* notes = nullptr, const MapFontFiles& fonts = {},
                       MapSheets sheets = MapSheets::PlanAndProfile);

}  // namespace quavin::cave
