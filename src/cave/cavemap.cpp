/*
 * Lays out a cave's printed map as lists of paths and text in points, from a sheet's lower left.
 * mapViews builds the drawings in ground metres: a plan from the loose plan's positions, and an
 * extended profile from each station's profileX and altitude. drawSheet picks the smallest ISO
 * sheet that holds a drawing through layoutOf, draws grid, passage, centreline, labels, north
 * arrow, legend, scale bar and title block, then sorts the items by layer. caveMapPages returns
 * each sheet whole or, when tiling and the sheet is beyond A0, cuts it into numbered A4 tiles
 * after an overview, refusing with MapTooLarge when any drawing needs more than kMaxMapTiles. Text
 * widths come from an embedded TrueType font or from a table of Helvetica widths.
 */
#include "cavemap.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "caveexport.h"
#include "cavemodel.h"
#include "cavepalette.h"
#include "cavewalls.h"
#include "coordinatesystem.h"
#include "looseplan.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

// 72 points to the inch over 25.4 mm, about 2.835 points per millimetre. Every sheet position in
// millimetres is multiplied by it before it is drawn.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMargin = 10.0;         // mm, what printers cannot reach
constexpr double kPad = 8.0;             // mm between the cave and the map's edge (grid labels)
constexpr double kTitleWidth = 96.0;     // mm
constexpr double kContentWidth = 190.0;  // mm: scale bar and title block side by side
constexpr double kTitleLine = 5.6;       // mm per line of the title block
constexpr double kLegendRow = 5.0;       // mm per row of the legend
constexpr double kLabelSize = 5.0;       // pt, station names
constexpr double kTileCaption = 12.0;    // mm below a tile for its caption

// Helvetica's advance widths in thousandths of an em, for the printable ASCII
// characters from the blank on; other characters count as the widest lower case.
constexpr std::array<int, 95> kHelveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};

constexpr MapRgb kBlack{0.0, 0.0, 0.0};
// The colour of a leg or wall whose section is not among the cave's sections.
constexpr MapRgb kOtherColour{0.3, 0.3, 0.3};
constexpr MapRgb kDepthColour{0.05, 0.25, 0.6};

// A mark's colour lightened towards white: the passage's fill.
MapRgb tint(const MapRgb& c, double white) {
    // Each channel moves the given fraction of the way to 1: red 0.2 at white 0.82 becomes 0.2 +
    // 0.8 * 0.82 = 0.856.
    return {c.r + (1.0 - c.r) * white, c.g + (1.0 - c.g) * white, c.b + (1.0 - c.b) * white};
}

// Records what a sheet shows, in points from its lower left.
class Canvas {
public:
    // Holds references to the caller's fonts and item list. Each item takes whatever layer is set
    // when it is added, so every draw function sets layer first.
    Canvas(const MapFontSet& f, std::vector<MapItem>& out) : fonts(f), items(out) {}
    const MapFontSet& fonts;
    std::vector<MapItem>& items;
    MapLayer layer = MapLayer::Grid;

    void path(std::vector<MapPoint> points, bool closed, std::optional<MapRgb> stroke,
              std::optional<MapRgb> fill, double width) {
        items.emplace_back(MapPath{layer, std::move(points), closed, stroke, fill, width});
    }
    void line(double x0, double y0, double x1, double y1, const MapRgb& colour, double width) {
        path({{x0, y0}, {x1, y1}}, false, colour, std::nullopt, width);
    }
    void rect(double x, double y, double w, double h, std::optional<MapRgb> stroke,
              std::optional<MapRgb> fill, double width) {
        path({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true, stroke, fill, width);
    }
    double textWidth(const std::string& utf8, double size, bool bold = false) const {
        return (bold ? fonts.bold : fonts.regular).width(utf8, size);
    }
    void text(double x, double y, double size, const std::string& utf8, bool bold = false,
              const MapRgb& colour = kBlack) {
        items.emplace_back(MapText{layer, {x, y}, size, bold, colour, utf8});
    }
};

// MapScale's value is the scale's denominator, so 1:500 gives 1000 / 500 = 2 mm of paper per metre
// of ground.
double mmPerMetre(MapScale scale) {
    return 1000.0 / static_cast<double>(scale);
}

// Whole metres, to within 1e-9, print without decimals and all others with one: 10 gives "10 m"
// and 2.5 gives "2.5 m".
std::string metresText(double metres) {
    std::string text = fixedDecimal(metres, std::abs(metres - std::round(metres)) < 1e-9 ? 0 : 1);
    return text + " m";
}

// Cut to the width, with "..." where it was cut.
std::string fitted(const MapTypeface& font, const std::string& utf8, double size, double width) {
    // Text that fits comes back unchanged. Otherwise characters come off the end until the rest
    // plus "..." fits, which can leave "..." alone, still too wide when the room is tiny.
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

// One drawing of the cave in ground metres: the plan (x east, y north) or
// the extended profile (x along it, y altitude).
struct View {
    bool profile = false;
    // Empty where the station has no finite place in this view; its legs and its name are then
    // left out.
    std::vector<std::optional<MapPoint>> stations;  // per result station
    struct Leg {
        MapPoint a, b;
        MapRgb colour;
    };
    std::vector<Leg> legs;
    struct Walls {
        WallRun run;
        MapRgb colour;
    };
    std::vector<Walls> walls;
    std::vector<std::pair<MapPoint, std::string>> groupLabels;  // the loose groups', bold 7 pt
    // The bounds mean nothing while any is false. extend takes the first finite point as both
    // corners, later points widen them, and non-finite ones are ignored.
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    bool any = false;

    void extend(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

struct Colours {
    std::map<int64_t, MapRgb> bySection;
    MapRgb of(int64_t sectionId) const {
        const auto found = bySection.find(sectionId);
        return found == bySection.end() ? kOtherColour : found->second;
    }
};

// Colours follow each section's position in cave.sections, the same index legendOf uses, so the
// legend matches the drawing.
Colours coloursOf(const Cave& cave) {
    Colours c;
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        c.bySection.emplace(cave.sections[i].sectionId, mapRgb(sectionColour(i)));
    }
    return c;
}

bool finite(const Position& p) {
    return std::isfinite(p.east) && std::isfinite(p.north) && std::isfinite(p.up);
}

std::set<int64_t> looseSections(const LoosePlan& loose) {
    std::set<int64_t> ids;
    for (const LoosePlanGroup& group : loose.groups)
        ids.insert(group.sections.begin(), group.sections.end());
    return ids;
}

// A station needs only east and north to be finite, not its altitude. The bounds cover stations
// and walls, plus each loose group's label.
View planView(const Cave& cave, const CaveResult& result, const LoosePlan& loose,
              const Colours& colours, const MapFontSet& fonts, MapScale scale) {
    View v;
    v.stations.resize(result.stations.size());
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const Position& p = result.stations[i].position;
        if (!std::isfinite(p.east) || !std::isfinite(p.north)) continue;
        v.stations[i] = MapPoint{p.east, p.north};
        v.extend(p.east, p.north);
    }
    for (const ResultLeg& leg : result.legs) {
        if (leg.from >= v.stations.size() || leg.to >= v.stations.size()) continue;
        if (!v.stations[leg.from] || !v.stations[leg.to]) continue;
        // A leg takes the loose colour only when both its ends are loose. Stations past the end of
        // loose.loose count as not loose.
        const bool apart = leg.from < loose.loose.size() && leg.to < loose.loose.size() &&
                           loose.loose[leg.from] && loose.loose[leg.to];
        v.legs.push_back({*v.stations[leg.from], *v.stations[leg.to],
                          apart ? mapRgb(kLooseSectionColour) : colours.of(leg.sectionId)});
    }
    const std::set<int64_t> apart = looseSections(loose);
    for (WallRun& run : passageWalls(cave, result, WallView::Plan)) {
        for (const auto* side : {&run.sideA, &run.sideB}) {
            for (const WallPoint& p : *side) v.extend(p.x, p.y);
        }
        // Walls take the loose colour by their section being in a loose group, whereas legs go by
        // their ends.
        const MapRgb colour =
            apart.count(run.sectionId) ? mapRgb(kLooseSectionColour) : colours.of(run.sectionId);
        v.walls.push_back({std::move(run), colour});
    }
    for (const LoosePlanGroup& group : loose.groups) {
        v.groupLabels.push_back({{group.labelEast, group.labelNorth}, group.label});
        // Turns the bold 7 pt label's width into ground metres, points to mm and then mm to
        // metres: a 70 pt label at 1:500 is 70 / 2.835 ≈ 24.7 mm, about 12.3 m. Only maxX grows,
        // and only once something has been placed.
        const double end =
            group.labelEast + fonts.bold.width(group.label, 7.0) / kPointsPerMm / mmPerMetre(scale);
        if (v.any) v.maxX = std::max(v.maxX, end);
    }
    return v;
}

// Whether extend placed the cave: some station or leg along the profile.
bool hasProfile(const CaveResult& result) {
    // A station with a non-zero profileX, or a leg flagged as profile, counts as placed. A result
    // whose stations all sit at x 0 with no flagged leg has no profile.
    for (const ResultStation& s : result.stations) {
        if (s.profileX != 0.0) return true;
    }
    for (const ResultLeg& leg : result.legs) {
        if (leg.profile) return true;
    }
    return false;
}

// Legs take their x ends from legProfile and their heights from their two stations. Those ends
// widen the bounds as well as the stations.
View profileView(const Cave& cave, const CaveResult& result, const Colours& colours,
                 const std::set<int64_t>& apart) {
    View v;
    v.profile = true;
    v.stations.resize(result.stations.size());
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const ResultStation& s = result.stations[i];
        if (!std::isfinite(s.profileX) || !std::isfinite(s.position.up)) continue;
        v.stations[i] = MapPoint{s.profileX, s.position.up};
        v.extend(s.profileX, s.position.up);
    }
    for (const ResultLeg& leg : result.legs) {
        if (leg.from >= v.stations.size() || leg.to >= v.stations.size()) continue;
        if (!v.stations[leg.from] || !v.stations[leg.to]) continue;
        const ProfileEnds ends = legProfile(result, leg);
        const MapPoint a{ends.from, v.stations[leg.from]->y}, b{ends.to, v.stations[leg.to]->y};
        v.extend(a.x, a.y);
        v.extend(b.x, b.y);
        v.legs.push_back(
            {a, b,
             apart.count(leg.sectionId) ? mapRgb(kLooseSectionColour) : colours.of(leg.sectionId)});
    }
    for (WallRun& run : passageWalls(cave, result, WallView::Profile)) {
        for (const auto* side : {&run.sideA, &run.sideB}) {
            for (const WallPoint& p : *side) v.extend(p.x, p.y);
        }
        const MapRgb colour =
            apart.count(run.sectionId) ? mapRgb(kLooseSectionColour) : colours.of(run.sectionId);
        v.walls.push_back({std::move(run), colour});
    }
    return v;
}

// The legend's entries: each section's colour and "P01 (2023-06-05)".
struct LegendEntry {
    MapRgb colour;
    std::string text;
};

// One entry per section, in order, with its colour, survey name and date; then "not connected"
// when any section is loose.
std::vector<LegendEntry> legendOf(const Cave& cave, bool anyLoose) {
    std::vector<LegendEntry> entries;
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const CaveSection& s = cave.sections[i];
        entries.push_back({mapRgb(sectionColour(i)),
                           s.surveyName + " (" + s.section.dateSurvey.formatDate() + ")"});
    }
    if (anyLoose) entries.push_back({mapRgb(kLooseSectionColour), "not connected"});
    return entries;
}

constexpr double kSwatch = 6.0;  // mm

// The swatch, a 2 mm gap, the 7 pt text converted to mm, and 5 mm before the next entry.
double entryWidth(const MapFontSet& fonts, const LegendEntry& e) {
    return kSwatch + 2.0 + fonts.regular.width(e.text, 7.0) / kPointsPerMm + 5.0;
}

// Rows the legend takes across `width` mm.
int legendRows(const MapFontSet& fonts, const std::vector<LegendEntry>& entries, double width) {
    if (entries.empty()) return 0;
    int rows = 1;
    double x = 0.0;
    for (const LegendEntry& e : entries) {
        const double w = std::min(entryWidth(fonts, e), width);
        if (x > 0.0 && x + w > width) {
            ++rows;
            x = 0.0;
        }
        x += w;
    }
    return rows;
}

// --- the title block -------------------------------------------------------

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

// Each name once, in the order first met across the trips.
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

// A declination in degrees prints to two places. An automatic one counts as applied only with a
// coordinate system, closed loops and no declinationNotApplied flag; anything else reads "not
// set".
std::string declinationKind(const Cave& cave, const CaveResult& result, const Calibration& c) {
    using D = Calibration::Declination;
    if (c.declination == D::Degrees) return fixedDecimal(c.declinationDegrees, 2) + " deg";
    if (c.declination == D::Auto) {
        // Only Survex computes it, and only from a real position.
        return caveEpsg(cave) != 0 && loopsClosed(result) && !result.declinationNotApplied
                   ? "automatic (IGRF)"
                   : "automatic, not applied";
    }
    return "not set";
}

// Distinct kinds across the sections' trips, in text order. Trips with nothing set add nothing
// here; declinationNotSet adds the "not set" part.
std::string declinationText(const Cave& cave, const CaveResult& result) {
    std::set<std::string> kinds;
    for (const CaveSection& section : cave.sections) {
        const Calibration& c = tripOf(cave, section).calibration;
        if (c.declination != Calibration::Declination::NotSet) {
            kinds.insert(declinationKind(cave, result, c));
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

// One line per trip of the cave's sections: "Trip 2023-06-05: declination 2.00 deg".
std::vector<std::string> tripDeclinations(const Cave& cave, const CaveResult& result) {
    std::vector<std::string> lines;
    std::set<int64_t> seen;
    for (const CaveSection& section : cave.sections) {
        if (!seen.insert(section.tripId).second) continue;
        const Trip& trip = tripOf(cave, section);
        lines.push_back("Trip " + trip.date.formatDate() + ": declination " +
                        declinationKind(cave, result, trip.calibration));
    }
    if (lines.size() > 4) {
        const std::size_t more = lines.size() - 3;
        lines.resize(3);
        lines.push_back("and " + std::to_string(more) + " more trips");
    }
    return lines;
}

std::string systemText(const Cave& cave) {
    const int epsg = caveEpsg(cave);
    if (epsg == 0) return "local grid";
    const std::optional<CoordinateSystem> system = lookupEpsg(epsg);
    return "EPSG:" + std::to_string(epsg) + (system ? " " + system->name : std::string());
}

// Uses the summary's length when it is positive. Otherwise, NaN included, it sums the legs'
// straight 3-D lengths between finite ends. The depth range covers finite depths only and is left
// out when there are none.
std::string lengthText(const CaveResult& result, const std::vector<double>& depths) {
    double length = result.summary.totalLength;
    if (!(length > 0.0)) {
        length = 0.0;
        for (const ResultLeg& leg : result.legs) {
            if (leg.from >= result.stations.size() || leg.to >= result.stations.size()) continue;
            const Position& a = result.stations[leg.from].position;
            const Position& b = result.stations[leg.to].position;
            if (finite(a) && finite(b)) {
                length += std::hypot(b.east - a.east, b.north - a.north, b.up - a.up);
            }
        }
    }
    double shallow = std::numeric_limits<double>::infinity(), deep = -shallow;
    for (const double d : depths) {
        if (!std::isfinite(d)) continue;
        shallow = std::min(shallow, d);
        deep = std::max(deep, d);
    }
    std::string text = "Length " + fixedDecimal(length, 1) + " m";
    if (std::isfinite(shallow)) {
        text += ", depth " + fixedDecimal(shallow, 1) + " to " + fixedDecimal(deep, 1) + " m";
    }
    return text;
}

// Six fixed lines, then one per trip (at most four), then the loop line. The count sets the title
// block's height and does not depend on the scale.
std::vector<std::string> titleLines(const Cave& cave, const CaveResult& result, MapScale scale,
                                    bool profile, const std::vector<double>& depths) {
    const int epsg = caveEpsg(cave);
    std::vector<std::string> lines = {
        std::string(profile ? "Extended profile" : "Plan") + ", scale 1:" +
            std::to_string(static_cast<int>(scale)) + ", grid " + metresText(gridSpacing(scale)) +
            ", " + (epsg != 0 ? "EPSG:" + std::to_string(epsg) : std::string("local grid")),
        "Coordinates: " + systemText(cave),
        "Surveyed " + datesText(cave),
        "Team: " + teamText(cave),
        lengthText(result, depths),
        declinationText(cave, result),
    };
    for (std::string& line : tripDeclinations(cave, result)) lines.push_back(std::move(line));
    lines.push_back(result.closedBySurvex       ? "Loops closed by Survex"
                    : result.closedByAdjustment ? "Loops closed by least squares"
                                                : "Loops not closed (Survex not used)");
    return lines;
}

// 15 mm for the heading plus 5.6 mm per line: 9 lines give 65.4 mm.
double titleHeight(std::size_t lines) {
    return 15.0 + static_cast<double>(lines) * kTitleLine;
}

// --- a sheet ----------------------------------------------------------------

// Where a view goes on its sheet.
struct Layout {
    MapSheet sheet;
    double mmPerM = 1.0;
    double titleHeight = 0.0, legendHeight = 0.0, footer = 0.0;
    // The map area is the space inside the margins and above the footer and legend. x0, y0 is
    // where the view's minimum corner lands, so xMm(minX) is x0.
    double mapLeft = 0.0, mapBottom = 0.0, mapRight = 0.0, mapTop = 0.0;  // mm
    double x0 = 0.0, y0 = 0.0;  // sheet mm of the view's minimum corner
    double minX = 0.0, minY = 0.0;
    double xMm(double x) const { return x0 + (x - minX) * mmPerM; }
    double yMm(double y) const { return y0 + (y - minY) * mmPerM; }
};

// The smallest ISO A sheet, A4 to A0 each portrait then landscape, of at
// least width x height mm; past A0, "custom" of exactly that size.
MapSheet isoSheet(double width, double height) {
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

// The cave's span at scale plus padding sets the width, never under 190 mm. The height adds
// margins, the footer (48 mm, or the title block plus 6 when taller) and the legend rows. 100 m
// across at 1:500 is 200 mm, 216 mm with padding and 236 mm with margins. The view is then centred
// in the map area.
Layout layoutOf(double spanX, double spanY, MapScale scale, std::size_t titleLines,
                const MapFontSet& fonts, const std::vector<LegendEntry>& legend) {
    Layout l;
    l.mmPerM = mmPerMetre(scale);
    const double content = std::max(spanX * l.mmPerM + 2 * kPad, kContentWidth);
    l.titleHeight = titleHeight(titleLines);
    l.footer = std::max(48.0, l.titleHeight + 6.0);
    l.legendHeight = legendRows(fonts, legend, content) * kLegendRow + (legend.empty() ? 0 : 4.0);
    const double width = content + 2 * kMargin;
    const double height = spanY * l.mmPerM + 2 * kPad + 2 * kMargin + l.footer + l.legendHeight;
    l.sheet = isoSheet(width, height);
    l.mapLeft = kMargin;
    l.mapRight = l.sheet.width - kMargin;
    l.mapBottom = kMargin + l.footer + l.legendHeight;
    l.mapTop = l.sheet.height - kMargin;
    l.x0 = (l.mapLeft + l.mapRight - spanX * l.mmPerM) / 2.0;
    l.y0 = (l.mapBottom + l.mapTop - spanY * l.mmPerM) / 2.0;
    return l;
}

// The multiples of `step` from `from` to `to`, counted rather than stepped (far
// from the origin `e + step` is `e` again); none beyond kMaxGridLines.
constexpr double kMaxGridLines = 2000.0;

// From 3 to 27 with step 10: first = ceil(0.3) = 1 and count = floor(2.7) - 1 + 1 = 2, giving 10
// and 20. A step of 0 or less, an empty range, NaN, or more than kMaxGridLines gives no lines.
std::vector<double> gridLines(double from, double to, double step) {
    std::vector<double> lines;
    const double first = std::ceil(from / step);
    const double count = std::floor(to / step) - first + 1.0;
    if (!(step > 0.0) || !(count > 0.0) || count > kMaxGridLines) return lines;
    for (int i = 0; i < static_cast<int>(count); ++i) lines.push_back((first + i) * step);
    return lines;
}

// The grid; in profile its horizontal lines are labelled with the depth
// below `depthZero` (the altitude of depth 0) when the cave knows one.
void drawGrid(Canvas& c, const Layout& l, MapScale scale, std::optional<double> depthZero) {
    c.layer = MapLayer::Grid;
    const double g = gridSpacing(scale);
    const double x0 = l.minX + (l.mapLeft - l.x0) / l.mmPerM;
    const double x1 = l.minX + (l.mapRight - l.x0) / l.mmPerM;
    const double y0 = l.minY + (l.mapBottom - l.y0) / l.mmPerM;
    const double y1 = l.minY + (l.mapTop - l.y0) / l.mmPerM;
    const double k = kPointsPerMm;
    const MapRgb gridColour{0.78, 0.78, 0.78}, labelColour{0.45, 0.45, 0.45};
    const std::vector<double> xs = gridLines(x0, x1, g);
    // In profile the levels are whole steps of depth below the zero.
    std::vector<double> ys =
        gridLines(depthZero ? *depthZero - y1 : y0, depthZero ? *depthZero - y0 : y1, g);
    // Levels are found as depths below the zero and turned back into altitudes. With the zero at
    // 100 and the frame from 62 to 95 m, depths 5 to 38 give lines at depths 10, 20 and 30, which
    // are altitudes 90, 80 and 70.
    if (depthZero) {
        for (double& y : ys) y = *depthZero - y;
    }
    for (const double x : xs) {
        c.line(l.xMm(x) * k, l.mapBottom * k, l.xMm(x) * k, l.mapTop * k, gridColour, 0.3);
    }
    for (const double y : ys) {
        c.line(l.mapLeft * k, l.yMm(y) * k, l.mapRight * k, l.yMm(y) * k, gridColour, 0.3);
    }
    for (const double x : xs) {
        c.text(l.xMm(x) * k + 1.0, (l.mapBottom + 1.0) * k, 5.0, fixedDecimal(x, 0), false,
               labelColour);
    }
    for (const double y : ys) {
        if (depthZero) {
            // The depth scale: what a diver's gauge reads at that level.
            const double depth = *depthZero - y;
            // A depth within 1e-9 of 0 prints as 0, so a rounding error never shows as "-0 m".
            c.text((l.mapLeft + 1.0) * k, l.yMm(y) * k + 1.0, 6.0,
                   metresText(std::abs(depth) < 1e-9 ? 0.0 : depth), true, kDepthColour);
        } else {
            c.text((l.mapLeft + 1.0) * k, l.yMm(y) * k + 1.0, 5.0, fixedDecimal(y, 0), false,
                   labelColour);
        }
    }
    if (depthZero) {
        c.text((l.mapLeft + 1.0) * k, (l.mapTop - 5.0) * k, 7.0, "Depth", true, kDepthColour);
    }
    c.rect(l.mapLeft * k, l.mapBottom * k, (l.mapRight - l.mapLeft) * k,
           (l.mapTop - l.mapBottom) * k, kBlack, std::nullopt, 0.6);
}

// Names are placed in order and skipped where they would cover one already
// placed: a hash of 20 pt cells keeps that linear.
class LabelSpace {
public:
    // Returns false, recording nothing, when the box overlaps one already taken; otherwise records
    // the box in every cell it touches. Boxes that only share an edge do not count as overlapping.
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
    // Far-apart cells can share a key, but the test compares the boxes themselves, so a shared key
    // only costs time.
    static int64_t key(int64_t cx, int64_t cy) { return cx * 1'000'003 + cy; }
    std::unordered_map<int64_t, std::vector<Box>> cells_;
};

// Draws in a fixed order: passage, legs, fixed points, group labels, then station names with their
// depths. Names compete for room in station order, so earlier stations win.
void drawView(Canvas& c, const View& v, const CaveResult& result, const std::vector<double>& depths,
              const Layout& l) {
    const double k = kPointsPerMm;
    const auto at = [&](double x, double y) { return MapPoint{l.xMm(x) * k, l.yMm(y) * k}; };
    // The passage: filled pale, its walls in the section's colour; a run of
    // one station is its cross line.
    c.layer = MapLayer::Walls;
    for (const View::Walls& walls : v.walls) {
        const WallRun& run = walls.run;
        std::vector<MapPoint> a, b;
        for (const WallPoint& p : run.sideA) a.push_back(at(p.x, p.y));
        for (const WallPoint& p : run.sideB) b.push_back(at(p.x, p.y));
        // A run of a single station is drawn as the line across between its two sides, so sideB
        // needs a point as well.
        if (a.size() == 1) {
            c.path({a[0], b[0]}, false, walls.colour, std::nullopt, 0.7);
            continue;
        }
        std::vector<MapPoint> outline = a;
        // sideA forward and sideB backward make one closed outline, filled with the colour tinted
        // 82 % towards white and not stroked. The two walls are then stroked over it.
        outline.insert(outline.end(), b.rbegin(), b.rend());
        c.path(std::move(outline), true, std::nullopt, tint(walls.colour, 0.82), 0.0);
        c.path(std::move(a), false, walls.colour, std::nullopt, 0.7);
        c.path(std::move(b), false, walls.colour, std::nullopt, 0.7);
    }
    // Legs with butt ends, so that a leg is exactly as long on paper as at scale.
    c.layer = MapLayer::Centreline;
    for (const View::Leg& leg : v.legs) {
        const MapPoint a = at(leg.a.x, leg.a.y), b = at(leg.b.x, leg.b.y);
        c.line(a.x, a.y, b.x, b.y, leg.colour, 0.5 * k);
    }
    // Fixed points as open triangles.
    c.layer = MapLayer::Stations;
    for (std::size_t i = 0; i < v.stations.size(); ++i) {
        if (!result.stations[i].fixed || !v.stations[i]) continue;
        const MapPoint p = at(v.stations[i]->x, v.stations[i]->y);
        // An open triangle 6 pt wide, its base 2 pt below the station and its apex 3.2 pt above.
        c.path({{p.x - 3.0, p.y - 2.0}, {p.x + 3.0, p.y - 2.0}, {p.x, p.y + 3.2}}, true, kBlack,
               std::nullopt, 0.4);
    }
    LabelSpace space;
    c.layer = MapLayer::Labels;
    const MapRgb labelColour{0.1, 0.1, 0.1};
    for (const auto& [where, label] : v.groupLabels) {
        const MapPoint p = at(where.x, where.y);
        const double y = p.y + 3.0 * k;
        // Group labels claim their room before any station name, so names keep clear of them. A
        // group label is drawn even where take refuses it.
        space.take(p.x, y, c.textWidth(label, 7.0, true), 7.0);
        c.text(p.x, y, 7.0, label, true, labelColour);
    }
    // Each name where it covers no other, its depth after it where that fits too.
    for (std::size_t i = 0; i < v.stations.size(); ++i) {
        if (!v.stations[i]) continue;
        const std::string& name = result.stations[i].name;
        const MapPoint p = at(v.stations[i]->x, v.stations[i]->y);
        const double x = p.x + 1.2, y = p.y + 1.2;
        const double w = c.textWidth(name, kLabelSize);
        if (!space.take(x, y, w, kLabelSize)) continue;
        // The layer is set again for each name, because the previous station's depth switched it
        // to Depths.
        c.layer = MapLayer::Labels;
        c.text(x, y, kLabelSize, name, false, labelColour);
        // A depth is offered only after its name has been placed, 1.5 pt to the right of the name.
        if (i < depths.size() && std::isfinite(depths[i])) {
            const std::string depth = fixedDecimal(depths[i], 1) + " m";
            const double dx = x + w + 1.5;
            if (space.take(dx, y, c.textWidth(depth, kLabelSize), kLabelSize)) {
                c.layer = MapLayer::Depths;
                c.text(dx, y, kLabelSize, depth, false, kDepthColour);
            }
        }
    }
}

// Three segments, each one grid spacing long and filled black, open, black, labelled 0 to 3
// spacings. Were the spacing 10 m at 1:500, each segment would be 10 * 2 = 20 mm.
void drawScaleBar(Canvas& c, MapScale scale) {
    c.layer = MapLayer::Title;
    const double k = kPointsPerMm;
    const double g = gridSpacing(scale);
    const double segment = g * mmPerMetre(scale);  // mm
    const double x = kMargin + 4.0, y = kMargin + 14.0, h = 2.5;
    for (int i = 0; i < 3; ++i) {
        c.rect((x + i * segment) * k, y * k, segment * k, h * k, kBlack,
               i % 2 == 0 ? std::optional<MapRgb>(kBlack) : std::nullopt, 0.5);
        c.text((x + i * segment) * k - 2.0, (y + h + 1.5) * k, 7.0, metresText(i * g));
    }
    c.text((x + 3 * segment) * k - 2.0, (y + h + 1.5) * k, 7.0, metresText(3 * g));
    c.text(x * k, (y - 6.0) * k, 9.0, "Scale 1:" + std::to_string(static_cast<int>(scale)), true);
}

// Drawn only on the plan, near the top right of the map frame, pointing up the sheet.
void drawNorthArrow(Canvas& c, const Layout& l) {
    c.layer = MapLayer::Title;
    const double k = kPointsPerMm;
    const double x = (l.mapRight - 10.0) * k, y = (l.mapTop - 22.0) * k, h = 14.0 * k;
    // Left half filled, right half open: readable in black and white.
    c.path({{x, y + h}, {x - 2.5 * k, y}, {x, y + 0.25 * h}}, true, std::nullopt, kBlack, 0.6);
    c.path({{x, y + h}, {x + 2.5 * k, y}, {x, y + 0.25 * h}}, true, kBlack, std::nullopt, 0.6);
    c.text(x - c.textWidth("N", 11.0, true) / 2.0, y + h + 2.0 * k, 11.0, "N", true);
}

// Rows run downward from just under the map area, wrapping as legendRows counts. Each text is cut
// to its entry's width less the swatch and 4 mm.
void drawLegend(Canvas& c, const std::vector<LegendEntry>& legend, const Layout& l) {
    if (legend.empty()) return;
    c.layer = MapLayer::Legend;
    const double k = kPointsPerMm;
    const double left = l.mapLeft, width = l.mapRight - l.mapLeft;
    double x = 0.0;
    double y = l.mapBottom - 2.0 - kLegendRow;  // mm, the row's bottom
    for (const LegendEntry& e : legend) {
        const double w = std::min(entryWidth(c.fonts, e), width);
        if (x > 0.0 && x + w > width) {
            x = 0.0;
            y -= kLegendRow;
        }
        c.rect((left + x) * k, (y + 1.0) * k, kSwatch * k, 3.0 * k, std::nullopt, e.colour, 0.0);
        c.text((left + x + kSwatch + 2.0) * k, (y + 1.3) * k, 7.0,
               fitted(c.fonts.regular, e.text, 7.0, (w - kSwatch - 4.0) * k));
        x += w;
    }
}

// The block sits in the bottom right corner inside the margins. The cave's name, or "Cave", comes
// first, then one 8 pt line per entry of lines, each cut to the block's inner width.
void drawTitleBlock(Canvas& c, const Cave& cave, const std::vector<std::string>& lines,
                    const Layout& l) {
    c.layer = MapLayer::Title;
    const double k = kPointsPerMm;
    const double x = l.sheet.width - kMargin - kTitleWidth, y = kMargin;
    const double inner = (kTitleWidth - 8.0) * k;
    c.rect(x * k, y * k, kTitleWidth * k, l.titleHeight * k, kBlack, std::nullopt, 0.8);
    const double left = (x + 4.0) * k;
    double line = (y + l.titleHeight - 9.0) * k;
    c.text(left, line, 14.0,
           fitted(c.fonts.bold, cave.name.empty() ? "Cave" : cave.name, 14.0, inner), true);
    for (const std::string& text : lines) {
        line -= kTitleLine * k;
        c.text(left, line, 8.0, fitted(c.fonts.regular, text, 8.0, inner));
    }
    c.text(left, (y + 2.0) * k, 6.0, "Quavin Link - print at actual size (100 %)");
}

struct Drawn {
    MapPage page;
    Layout layout;
};

// depthZero is the altitude of depth 0, taken from the first station whose altitude and depth are
// both finite: a station at altitude 90 with depth 10 gives 100. The plan gets no zero and so no
// depth scale.
Drawn drawSheet(const Cave& cave, const CaveResult& result, const View& v, MapScale scale,
                const MapFontSet& fonts, const std::vector<double>& depths,
                const std::vector<LegendEntry>& legend) {
    const std::vector<std::string> lines = titleLines(cave, result, scale, v.profile, depths);
    Layout l = layoutOf(v.maxX - v.minX, v.maxY - v.minY, scale, lines.size(), fonts, legend);
    l.minX = v.minX;
    l.minY = v.minY;
    Drawn d;
    d.layout = l;
    d.page.title = v.profile ? "profile" : "plan";
    d.page.sheet = l.sheet;
    Canvas c(fonts, d.page.items);
    std::optional<double> depthZero;
    if (v.profile) {
        for (std::size_t i = 0; i < result.stations.size() && i < depths.size(); ++i) {
            if (std::isfinite(depths[i]) && std::isfinite(result.stations[i].position.up)) {
                depthZero = result.stations[i].position.up + depths[i];
                break;
            }
        }
    }
    drawGrid(c, l, scale, depthZero);
    drawView(c, v, result, depths, l);
    if (!v.profile) drawNorthArrow(c, l);
    drawLegend(c, legend, l);
    drawScaleBar(c, scale);
    drawTitleBlock(c, cave, lines, l);
    // Layer by layer, each in the order drawn: the PDF and the SVG stack alike.
    std::stable_sort(d.page.items.begin(), d.page.items.end(),
                     [](const MapItem& a, const MapItem& b) {
                         const auto layer = [](const MapItem& i) {
                             return std::visit([](const auto& x) { return x.layer; }, i);
                         };
                         return layer(a) < layer(b);
                     });
    return d;
}

// --- tiles ------------------------------------------------------------------

int tileColumns(const MapSheet& s) {
    return static_cast<int>(std::ceil(s.width / kTileWidth));
}
int tileRows(const MapSheet& s) {
    return static_cast<int>(std::ceil(s.height / kTileHeight));
}

// The item shifted and scaled; its lines no thinner than `thinnest` points.
MapItem moved(const MapItem& item, double dx, double dy, double factor, double thinnest = 0.0) {
    MapItem out = item;
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, MapPath>) {
                for (MapPoint& p : x.points) p = {p.x * factor + dx, p.y * factor + dy};
                x.width = std::max(x.width * factor, thinnest);
            } else {
                x.at = {x.at.x * factor + dx, x.at.y * factor + dy};
                x.size *= factor;
            }
        },
        out);
    return out;
}

// Whether the item may show inside [x0, x1] x [y0, y1] (points).
bool overlaps(const MapItem& item, double x0, double y0, double x1, double y1) {
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, MapPath>) {
                double a = std::numeric_limits<double>::infinity(), b = -a, c = a, d = -a;
                for (const MapPoint& p : x.points) {
                    a = std::min(a, p.x);
                    b = std::max(b, p.x);
                    c = std::min(c, p.y);
                    d = std::max(d, p.y);
                }
                return b >= x0 && a <= x1 && d >= y0 && c <= y1;
            } else {
                // A name runs right of and above its start, never far.
                return x.at.x <= x1 && x.at.x + 400.0 >= x0 && x.at.y <= y1 &&
                       x.at.y + x.size >= y0;
            }
        },
        item);
}

std::string sheetCaption(const Cave& cave, const std::string& what, MapScale scale, int number,
                         int count, int row, int column) {
    return (cave.name.empty() ? std::string("Cave") : cave.name) + " - " + what +
           " 1:" + std::to_string(static_cast<int>(scale)) + " - sheet " + std::to_string(number) +
           " of " + std::to_string(count) + " (row " + std::to_string(row) + ", column " +
           std::to_string(column) + ")";
}

// The overview (the whole drawing shrunk onto one A4 sheet, the tiles
// outlined and numbered) and the tiles, numbered row by row from the top left.
std::vector<MapPage> tiles(const Cave& cave, const Drawn& whole, MapScale scale,
                           const MapFontSet& fonts) {
    const double k = kPointsPerMm;
    const MapSheet& big = whole.page.sheet;
    const int columns = tileColumns(big), rows = tileRows(big);
    const int count = columns * rows;
    const std::string what = whole.page.title;
    std::vector<MapPage> pages;

    MapPage overview;
    overview.title = what + ", overview";
    overview.sheet =
        big.width > big.height ? MapSheet{"A4 landscape", 297, 210} : MapSheet{"A4", 210, 297};
    const double areaW = overview.sheet.width - 2 * kMargin;
    const double areaH = overview.sheet.height - 2 * kMargin - kTileCaption;
    const double factor = std::min(areaW / (columns * kTileWidth), areaH / (rows * kTileHeight));
    // The tiles' grid under the sheet's top edge, the caption at its foot.
    const double ox = kMargin * k;
    // The tiles' grid, rows times the tile height, can be taller than the drawing, whose top sits
    // on the first row. shift raises every item by the difference, scaled like the rest.
    const double oy = (overview.sheet.height - kMargin - rows * kTileHeight * factor) * k;
    // The drawing's top edge on the first row of tiles.
    const double top = rows * kTileHeight * k;
    const double shift = top - big.height * k;
    for (const MapItem& item : whole.page.items) {
        // Names and small text would be specks: the overview shows the cave's shape.
        if (const auto* text = std::get_if<MapText>(&item); text && text->size * factor < 4.0) {
            continue;
        }
        overview.items.push_back(moved(item, ox, oy + shift * factor, factor, 0.3));
    }
    Canvas over(fonts, overview.overlay);
    over.layer = MapLayer::Title;
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < columns; ++col) {
            const double x = ox + col * kTileWidth * k * factor;
            // Row r counts from the top, so its rectangle sits rows - 1 - r tile heights above the
            // grid's foot.
            const double y = oy + (rows - 1 - r) * kTileHeight * k * factor;
            over.rect(x, y, kTileWidth * k * factor, kTileHeight * k * factor, MapRgb{0.8, 0, 0},
                      std::nullopt, 0.8);
            // Numbers run row by row from 1 at the top left, at most 10 pt and at most a third of
            // a shrunken tile's width.
            const double size = std::min(10.0, kTileWidth * k * factor / 3.0);
            over.text(x + size / 5.0, y + size / 3.0, size, std::to_string(r * columns + col + 1),
                      true, MapRgb{0.8, 0, 0});
        }
    }
    over.text(kMargin * k, (kMargin + 4.0) * k, 9.0,
              fitted(fonts.bold,
                     (cave.name.empty() ? std::string("Cave") : cave.name) + " - " + what +
                         " 1:" + std::to_string(static_cast<int>(scale)) + " on " +
                         std::to_string(count) + " A4 sheets: overview, not to scale",
                     9.0, areaW * k),
              true);
    pages.push_back(std::move(overview));

    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < columns; ++col) {
            const int number = r * columns + col + 1;
            MapPage tile;
            tile.title =
                what + ", sheet " + std::to_string(number) + " of " + std::to_string(count);
            tile.sheet = {"A4", 210, 297};
            // The tile's window onto the drawing, in the drawing's points.
            const double wx0 = col * kTileWidth * k;
            // Row r's window hangs r tile heights below the drawing's top. dx and dy bring the
            // window's lower left to the tile's frame, above the caption.
            const double wy1 = big.height * k - r * kTileHeight * k;
            const double wy0 = wy1 - kTileHeight * k;
            const double dx = kMargin * k - wx0, dy = (kMargin + kTileCaption) * k - wy0;
            for (const MapItem& item : whole.page.items) {
                // An item crossing a window's edge goes on every tile it touches; the clip set
                // below is the same rectangle as the frame.
                if (overlaps(item, wx0, wy0, wx0 + kTileWidth * k, wy1)) {
                    tile.items.push_back(moved(item, dx, dy, 1.0));
                }
            }
            tile.clip =
                MapClip{kMargin * k, (kMargin + kTileCaption) * k, kTileWidth * k, kTileHeight * k};
            Canvas frame(fonts, tile.overlay);
            frame.layer = MapLayer::Title;
            frame.rect(tile.clip->x, tile.clip->y, tile.clip->width, tile.clip->height, kBlack,
                       std::nullopt, 0.3);
            frame.text(
                kMargin * k, (kMargin + 5.0) * k, 8.0,
                fitted(fonts.bold, sheetCaption(cave, what, scale, number, count, r + 1, col + 1),
                       8.0, kTileWidth * k),
                true);
            frame.text(kMargin * k, (kMargin + 1.0) * k, 6.0,
                       "Print at actual size (100 %); sheets join edge to edge at the frame");
            pages.push_back(std::move(tile));
        }
    }
    return pages;
}

}  // namespace

// Falls back to "map" for a value outside the enum.
const char* mapLayerName(MapLayer layer) {
    switch (layer) {
        case MapLayer::Grid:
            return "grid";
        case MapLayer::Walls:
            return "walls";
        case MapLayer::Centreline:
            return "centreline";
        case MapLayer::Stations:
            return "stations";
        case MapLayer::Labels:
            return "labels";
        case MapLayer::Depths:
            return "depths";
        case MapLayer::Legend:
            return "legend";
        case MapLayer::Title:
            return "title";
    }
    return "map";
}

MapRgb mapRgb(const MapColour& colour) {
    return {colour.r / 255.0, colour.g / 255.0, colour.b / 255.0};
}

// Turns UTF-8 into the one-byte text the Helvetica fallback prints. ASCII stays as it is, except
// control characters and DEL, which become blanks. A two-byte sequence for U+00A0 to U+00FF
// becomes that byte, so "é" (C3 A9) becomes E9. Any other character, or a stray byte, becomes "?".
std::string mapWinAnsi(const std::string& utf8) {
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
        // A sequence cut short by the end of the text is taken one byte at a time.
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

// Decodes UTF-8 to code points. A bad lead byte, a cut-short sequence or a wrong continuation byte
// gives U+FFFD and advances one byte, so the next bytes are read afresh; "é" gives U+00E9.
std::u32string mapCodePoints(const std::string& utf8) {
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

// Sums advances in thousandths of an em and scales by the size: a character 500 units wide at 10
// pt is 5 pt wide. With the embedded font, control characters measure as blanks and a character
// without a glyph measures as "?". Otherwise, bytes outside the table count 667.
double MapTypeface::width(const std::string& utf8, double size) const {
    double units = 0.0;
    if (embedded) {
        for (char32_t c : mapCodePoints(utf8)) {
            if (c < 0x20 || c == 0x7f) c = U' ';
            uint16_t g = embedded->glyph(c);
            if (g == 0) g = embedded->glyph(U'?');
            units += embedded->advance(g);
        }
    } else {
        for (const char ch : mapWinAnsi(utf8)) {
            const auto c = static_cast<unsigned char>(ch);
            units += c >= 32 && c < 127 ? kHelveticaWidths[c - 32] : 667;
        }
    }
    return units * size / 1000.0;
}

// A font that cannot be read stays without an embedded face and is named in notes when they are
// given. A loaded font's name keeps only the letters, digits and hyphens of the file's stem:
// "Sans_Bold 2.ttf" gives "SansBold2", and an empty result becomes "Embedded".
MapFontSet loadMapFonts(const MapFontFiles& files, std::vector<std::string>* notes) {
    MapFontSet fonts;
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
    return fonts;
}

// Estimates the plan's sheet from the stations' east and north alone, with nine title lines, no
// legend and unloaded fonts. Walls, loose groups and the profile are not counted.
MapSheet mapSheet(const CaveResult& result, MapScale scale) {
    View v;
    for (const ResultStation& s : result.stations) v.extend(s.position.east, s.position.north);
    return layoutOf(v.maxX - v.minX, v.maxY - v.minY, scale, 9, MapFontSet{}, {}).sheet;
}

namespace {

// The drawings a map holds, with what their sheets share.
struct MapViews {
    LoosePlan loose;
    CaveResult plan;  // the result with the loose sections drawn beside the cave
    Colours colours;
    std::vector<double> depths;
    std::vector<LegendEntry> legend;
    std::vector<View> views;  // in print order
};

// Holds the plan unless only the profile is wanted, and the profile when it is wanted and exists.
// Asking for the profile alone of a cave without one throws MapWithoutProfile; otherwise a missing
// profile is simply left out.
MapViews mapViews(const Cave& cave, const CaveResult& placed, MapScale scale,
                  const MapFontSet& fonts, MapSheets sheets) {
    MapViews m;
    m.loose = loosePlan(cave, placed);
    m.plan = placed;
    // Only stations that the loose plan gives a position for are moved; any others keep their
    // processed place.
    for (std::size_t i = 0; i < m.plan.stations.size() && i < m.loose.positions.size(); ++i) {
        m.plan.stations[i].position = m.loose.positions[i];
    }
    m.colours = coloursOf(cave);
    m.depths = stationDepths(cave, placed);
    m.legend = legendOf(cave, !m.loose.groups.empty());
    if (sheets != MapSheets::Profile) {
        m.views.push_back(planView(cave, m.plan, m.loose, m.colours, fonts, scale));
    }
    if (sheets == MapSheets::Profile && !hasProfile(placed)) {
        throw MapWithoutProfile("the map of " + cave.name +
                                " has no extended profile to draw: it was not made "
                                "(the plan alone prints)");
    }
    if (sheets != MapSheets::Plan && hasProfile(placed)) {
        m.views.push_back(profileView(cave, placed, m.colours, looseSections(m.loose)));
    }
    return m;
}

// A standard sheet prints whole, as one sheet; a custom one counts its A4 tiles.
int tilesOf(const MapSheet& sheet) {
    return sheet.name == "custom" ? tileColumns(sheet) * tileRows(sheet) : 1;
}

// Tries every scale in kMapScales and lists those whose sheet needs at most kMaxMapTiles tiles. It
// records size, tile count and fit at the chosen scale. The title line count is measured once,
// since it does not change with the scale.
SheetFit fitOf(const Cave& cave, const MapViews& m, const View& v, MapScale chosen,
               const MapFontSet& fonts) {
    const std::size_t lines = titleLines(cave, m.plan, chosen, v.profile, m.depths).size();
    SheetFit fit;
    fit.what = v.profile ? "profile" : "plan";
    for (const MapScale scale : kMapScales) {
        const MapSheet sheet =
            layoutOf(v.maxX - v.minX, v.maxY - v.minY, scale, lines, fonts, m.legend).sheet;
        const int tiles = tilesOf(sheet);
        if (tiles <= kMaxMapTiles) fit.scales.push_back(scale);
        if (scale != chosen) continue;
        fit.widthMm = sheet.width;
        fit.heightMm = sheet.height;
        fit.tiles = tiles;
        fit.fits = tiles <= kMaxMapTiles;
    }
    return fit;
}

std::string scaleText(MapScale scale) {
    return "1:" + std::to_string(static_cast<int>(scale));
}

// "the profile of X at 1:2000 is 65.4 x 0.1 m of paper, 345 A4 sheets (at
// most 100); scales that fit: plan 1:2000, 1:5000; profile 1:10000".
std::string tooLargeText(const Cave& cave, MapScale scale, const std::vector<SheetFit>& fits) {
    std::string text;
    for (const SheetFit& fit : fits) {
        if (fit.fits) continue;
        text += std::string(text.empty() ? "the " : "; the ") + fit.what + " of " + cave.name +
                " at " + scaleText(scale) + " is " + fixedDecimal(fit.widthMm / 1000.0, 1) + " x " +
                fixedDecimal(fit.heightMm / 1000.0, 1) + " m of paper, " +
                std::to_string(fit.tiles) + " A4 sheets (at most " + std::to_string(kMaxMapTiles) +
                ")";
    }
    text += "; scales that fit:";
    for (std::size_t i = 0; i < fits.size(); ++i) {
        text += std::string(i == 0 ? " " : "; ") + fits[i].what + " ";
        if (fits[i].scales.empty()) text += "none offered";
        for (std::size_t k = 0; k < fits[i].scales.size(); ++k) {
            text += (k == 0 ? "" : ", ") + scaleText(fits[i].scales[k]);
        }
    }
    return text;
}

}  // namespace

// Measures each drawing caveMapPages would print at this scale, without drawing any. Fonts come
// from loadMapFonts with default MapFontFiles and no notes.
std::vector<SheetFit> mapFits(const Cave& cave, const CaveResult& result, MapScale scale,
                              MapSheets sheets) {
    const MapFontSet fonts = loadMapFonts({}, nullptr);
    const MapViews m = mapViews(cave, result, scale, fonts, sheets);
    std::vector<SheetFit> fits;
    for (const View& v : m.views) fits.push_back(fitOf(cave, m, v, scale, fonts));
    return fits;
}

// Untiled, every drawing prints on one sheet whatever its size. Tiled, all drawings are measured
// first, and MapTooLarge names them all when any one needs too many tiles. A drawing on a standard
// sheet still prints whole, and only one past A0 is cut into tiles, after its overview and with a
// note. The plan is drawn from the loose-plan positions and the profile from placed.
std::vector<MapPage> caveMapPages(const Cave& cave, const CaveResult& placed, MapScale scale,
                                  const MapFontSet& fonts, std::vector<std::string>* notes,
                                  bool tiled, MapSheets sheets) {
    const MapViews m = mapViews(cave, placed, scale, fonts, sheets);
    if (tiled) {
        // Every drawing is measured before any is drawn: the refusal names each one's scales.
        std::vector<SheetFit> fits;
        for (const View& v : m.views) fits.push_back(fitOf(cave, m, v, scale, fonts));
        if (std::any_of(fits.begin(), fits.end(), [](const SheetFit& f) { return !f.fits; })) {
            throw MapTooLarge(tooLargeText(cave, scale, fits), fits);
        }
    }
    std::vector<MapPage> pages;
    for (const View& v : m.views) {
        const CaveResult& shown = v.profile ? placed : m.plan;
        Drawn d = drawSheet(cave, shown, v, scale, fonts, m.depths, m.legend);
        if (!tiled || d.page.sheet.name != "custom") {
            pages.push_back(std::move(d.page));
            continue;
        }
        const int count = tilesOf(d.page.sheet);
        std::vector<MapPage> t = tiles(cave, d, scale, fonts);
        if (notes) {
            notes->push_back("The " + d.page.title + " is larger than A0 at " + scaleText(scale) +
                             ": it is printed on " + std::to_string(count) +
                             " numbered A4 sheets after an overview.");
        }
        for (MapPage& p : t) pages.push_back(std::move(p));
    }
    return pages;
}

}  // namespace quavin::cave
