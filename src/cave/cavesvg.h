// The cave map as SVG, to finish in a drawing program: the same sheets,
// text and colours as the printed map, true to scale in millimetres, each
// kind of drawing in a layer of its own (an Inkscape layer: grid, walls,
// centreline, stations, labels, depths, legend, title).
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "cavepdf.h"
#include "caveresult.h"

namespace quavin::cave {

// One sheet of the map as a standalone SVG document of the sheet's size.
struct MapSheetSvg {
    std::string title;  // "plan", "profile", "sheet 3 of 6", "overview"
    double widthMm = 0.0;
    double heightMm = 0.0;
    std::string svg;
};

// The export: plan and profile in one SVG file (the profile below the plan),
// or the one `sheets` asks for, each whole at its scale however large (a
// drawing program takes any size).
std::string caveMapSvg(const Cave& cave, const CaveResult& result, MapScale scale,
                       std::vector<std::string>* notes = nullptr,
                       MapSheets sheets = MapSheets::PlanAndProfile);

// Every sheet the PDF holds, each as its own SVG (what Print sends to the
// printer, page by page, at actual size). Throws MapTooLarge (cavemap.h)
// as the PDF does.
std::vector<MapSheetSvg> caveMapSheets(const Cave& cave, const CaveResult& result, MapScale scale,
                                       std::vector<std::string>* notes = nullptr,
                                       MapSheets sheets = MapSheets::PlanAndProfile);

}  // namespace quavin::cave
