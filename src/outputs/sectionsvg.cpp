/*
 * Builds the SVG text of a display plan in one pass: a fixed viewBox and frame first, then one
 * polyline through every point in order, then a circle of radius 3 on each point. The only input
 * is the point list, so the same points always give the same text.
 */
#include "sectionsvg.h"

namespace quavin {

std::string buildSVG(const MapSurvey& displayPlan) {
    const auto& points = displayPlan.points;
    std::string svg;
    // About 30 bytes per polyline pair and 90 per circle, plus the fixed head.
    svg.reserve(320 + points.size() * 120);

    // The viewBox and the frame are fixed numbers, not taken from the points, so the points go in
    // with their own coordinates and no scaling.
    svg += "<svg version=\"1.1\" height=\"800\" viewBox=\"-";
    svg += formatDecimal(4.0) + " -" + formatDecimal(4.0) + " " + formatDecimal(260.0) + " " +
           formatDecimal(260.0);
    svg += "\" xmlns=\"http://www.w3.org/2000/svg\">\n";

    svg += "<rect x=\"-" + formatDecimal(2.0) + "\" y=\"-" + formatDecimal(2.0) + "\" width=\"" +
           formatDecimal(258.0) + "\" height=\"" + formatDecimal(258.0) +
           "\" style=\"fill:black;stroke:blue;stroke-width:0.5;fill-opacity:0.1;stroke-opacity:1\" "
           "/>\n";

    // With no points the points list is empty and no circle follows.
    svg += "<polyline points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) svg += ' ';
        appendDecimal(svg, points[i].x);
        svg += ',';
        appendDecimal(svg, points[i].y);
    }
    svg += "\" style = \"fill:none;stroke:black;stroke-width:2\" />";

    for (std::size_t i = 0; i < points.size(); ++i) {
        svg += "<circle cx=\"";
        appendDecimal(svg, points[i].x);
        svg += "\" cy=\"";
        appendDecimal(svg, points[i].y);
        // The yellow circle marks the first station, where the section starts.
        svg += i == 0 ? "\" r=\"3\" style = \"fill:none;stroke:yellow;stroke-width:0.5\" />"
                      : "\" r=\"3\" style = \"fill:none;stroke:red;stroke-width:0.5\" />";
    }
    svg += "</svg>";
    return svg;
}

}  // namespace quavin
