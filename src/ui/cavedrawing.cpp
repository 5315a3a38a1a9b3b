/*
 * Turns a processed cave into what its drawings and panels show. layOutCave gathers, in one pass
 * over the result, each station's plan and profile point, a colour index per section, the joins,
 * the fixed points, the passage walls and the bounding boxes into a CaveLayout. The legend and
 * sectionColour then use those same indices. placeLabels and nearestStation work on screen
 * geometry the canvas has already computed. The rest formats text for the panels (station details,
 * loops, suspected legs, messages, summary and notices) from the cave and its result.
 */
#include "cavedrawing.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "cavegeoreference.h"
#include "cavemodel.h"
#include "cavepalette.h"
#include "loopanalysis.h"
#include "looseplan.h"
#include "surveyexport.h"

namespace quavin {
namespace {

// Two decimals unless asked, with the unit that metresWithUnit adds.
QString metres(double value, int decimals = 2) {
    return QString::fromStdString(metresWithUnit(value, decimals));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Linear search by id; nullptr when no section has it, and callers then fall back to a generic
// label or skip the shot's figures.
const cave::CaveSection* findSection(const cave::Cave& cave, int64_t sectionId) {
    for (const cave::CaveSection& s : cave.sections) {
        if (s.sectionId == sectionId) return &s;
    }
    return nullptr;
}

}  // namespace

// Plan points come from the loose plan, so unconnected sections are set apart. Profile points come
// from each station's profileX and height. Every per-station vector is indexed like
// result.stations, and legSection and profileLegs are indexed like result.legs.
CaveLayout layOutCave(const cave::Cave& cave, const cave::CaveResult& result) {
    CaveLayout layout;
    std::unordered_map<int64_t, std::size_t> colourOf;
    // Gives a section id the next colour index the first time it is seen and the same one after
    // that. For example, sections with ids 7 and 3 get 0 and 1, and an id 9 met only on a leg gets
    // 2.
    const auto colourIndex = [&](int64_t sectionId) {
        const auto [it, added] = colourOf.emplace(sectionId, layout.sections.size());
        if (added) layout.sections.push_back(sectionId);
        return it->second;
    };
    // Seeding from cave.sections first makes colours follow the cave's section order rather than
    // the order stations are met.
    for (const cave::CaveSection& s : cave.sections) colourIndex(s.sectionId);

    const cave::LoosePlan loose = cave::loosePlan(cave, result);
    const std::size_t n = result.stations.size();
    layout.plan.reserve(n);
    layout.profile.reserve(n);
    layout.stationSection.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cave::ResultStation& s = result.stations[i];
        const cave::Position& drawn = loose.positions[i];
        layout.plan.emplace_back(drawn.east, drawn.north);
        layout.profile.emplace_back(s.profileX, s.position.up);
        layout.planBox.add(drawn.east, drawn.north);
        layout.profileBox.add(s.profileX, s.position.up);
        // A station with no refs is coloured as index 0.
        layout.stationSection.push_back(s.refs.empty() ? 0 : colourIndex(s.refs.front().sectionId));
        // A station is a join when its refs name more than one section; comparing each ref with
        // the first is enough to find a second one.
        bool twoSections = false;
        for (const cave::StationRef& ref : s.refs) {
            twoSections = twoSections || ref.sectionId != s.refs.front().sectionId;
        }
        if (twoSections) layout.joins.push_back(i);
        // Entrances are drawn with the fixed points too.
        if (s.fixed || s.entrance) layout.fixed.push_back(i);
    }
    layout.legSection.reserve(result.legs.size());
    layout.profileLegs.reserve(result.legs.size());
    for (const cave::ResultLeg& leg : result.legs) {
        layout.legSection.push_back(colourIndex(leg.sectionId));
        // A leg whose end is out of range still gets an empty entry, so profileLegs stays aligned
        // with result.legs, and it adds nothing to the profile box.
        if (leg.from >= n || leg.to >= n) {
            layout.profileLegs.emplace_back();
            continue;
        }
        // The ends' positions along the profile come from legProfile rather than the stations'
        // profileX, so those ends are what widen profileBox.
        const cave::ProfileEnds ends = cave::legProfile(result, leg);
        const double fromUp = result.stations[leg.from].position.up;
        const double toUp = result.stations[leg.to].position.up;
        layout.profileLegs.emplace_back(ends.from, fromUp, ends.to, toUp);
        layout.profileBox.add(ends.from, fromUp);
        layout.profileBox.add(ends.to, toUp);
    }
    // Unconnected sections get an index before looseSection is sized, so the at() lookup below
    // always finds its id.
    for (const int64_t id : result.unconnectedSections) colourIndex(id);
    layout.looseSection.assign(layout.sections.size(), false);
    for (const int64_t id : result.unconnectedSections) layout.looseSection[colourOf.at(id)] = true;

    // Plan walls follow the loose positions so they line up with the stations as drawn; profile
    // walls use the result's own positions.
    layout.planWalls = cave::passageWalls(cave, result, cave::WallView::Plan, &loose.positions);
    layout.profileWalls = cave::passageWalls(cave, result, cave::WallView::Profile);
    // The whole passage is shown when the drawing is fitted, not only the line.
    for (const cave::WallRun& run : layout.planWalls) {
        for (const auto* side : {&run.sideA, &run.sideB}) {
            for (const cave::WallPoint& p : *side) layout.planBox.add(p.x, p.y);
        }
    }
    for (const cave::WallRun& run : layout.profileWalls) {
        for (const auto* side : {&run.sideA, &run.sideB}) {
            for (const cave::WallPoint& p : *side) layout.profileBox.add(p.x, p.y);
        }
    }
    layout.depths = cave::stationDepths(cave, result);
    return layout;
}

// Depth to one decimal, as written beside a station's name.
QString depthText(double depth) {
    return metres(depth, 1);
}

// At most limit entries, in colour-index order. Loose sections get the loose grey and are flagged,
// so the legend matches the map.
std::vector<LegendEntry> caveLegend(const cave::Cave& cave, const CaveLayout& layout,
                                    std::size_t limit) {
    std::vector<LegendEntry> entries;
    const std::size_t count = std::min(limit, layout.sections.size());
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Bounds-checked, so a layout whose looseSection is shorter than its sections list simply
        // reads as connected.
        const bool loose = i < layout.looseSection.size() && layout.looseSection[i];
        const cave::MapColour grey = cave::kLooseSectionColour;
        entries.push_back({sectionLabel(cave, layout.sections[i]),
                           loose ? QColor(grey.r, grey.g, grey.b) : sectionColour(i), loose});
    }
    return entries;
}

QColor sectionColour(std::size_t index) {
    // The map and the SVG draw the same colours.
    const cave::MapColour c = cave::sectionColour(index);
    return QColor(c.r, c.g, c.b);
}

// Greedy placement: boxes are tried in the given order, so earlier ones win, and the indices of
// the kept boxes come back ascending. A spatial hash limits the overlap tests to nearby boxes.
std::vector<std::size_t> placeLabels(const std::vector<QRectF>& boxes) {
    std::vector<std::size_t> placed;
    if (boxes.empty()) return placed;
    // The cell is at least 16 pixels and at least the largest box side, so a box spans at most two
    // cells each way. With a cell of 40, a box from x 35 to 75 covers cells 0 and 1.
    double cell = 16.0;
    for (const QRectF& b : boxes) cell = std::max(cell, std::max(b.width(), b.height()));
    const auto cellOf = [cell](double v) { return static_cast<long long>(std::floor(v / cell)); };
    // Puts x in the high 32 bits and the low 32 bits of y in the low bits; masking y stops a
    // negative y from flipping the high bits.
    const auto key = [](long long x, long long y) { return (x << 32) ^ (y & 0xffffffffLL); };
    std::unordered_map<long long, std::vector<std::size_t>> cells;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRectF& box = boxes[i];
        const long long x0 = cellOf(box.left()), x1 = cellOf(box.right());
        const long long y0 = cellOf(box.top()), y1 = cellOf(box.bottom());
        bool free = true;
        for (long long x = x0; x <= x1 && free; ++x) {
            for (long long y = y0; y <= y1 && free; ++y) {
                const auto it = cells.find(key(x, y));
                if (it == cells.end()) continue;
                for (const std::size_t other : it->second) {
                    // QRectF::intersects needs a non-empty overlap, so boxes that only share an
                    // edge are both kept.
                    if (boxes[other].intersects(box)) {
                        free = false;
                        break;
                    }
                }
            }
        }
        if (!free) continue;
        placed.push_back(i);
        // Only placed boxes are registered, so a box that was left out never blocks a later one.
        for (long long x = x0; x <= x1; ++x) {
            for (long long y = y0; y <= y1; ++y) cells[key(x, y)].push_back(i);
        }
    }
    return placed;
}

// Finds the closest point within radius, inclusive. Because of the <=, a tie goes to the later
// index. With radius 6 and points 5 and 3 pixels away, the second is chosen. An empty list gives
// nullopt.
std::optional<std::size_t> nearestStation(const std::vector<QPointF>& screen, QPointF at,
                                          double radius) {
    std::optional<std::size_t> best;
    double bestSquared = radius * radius;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const QPointF d = screen[i] - at;
        const double squared = d.x() * d.x() + d.y() * d.y();
        if (squared <= bestSquared) {
            bestSquared = squared;
            best = i;
        }
    }
    return best;
}

QString sectionLabel(const cave::Cave& cave, int64_t sectionId) {
    if (const cave::CaveSection* s = findSection(cave, sectionId)) return text(s->surveyName);
    // An id that is not in the cave shows as "section N".
    return QStringLiteral("section %1").arg(sectionId);
}

// Returns default details for an out-of-range index. Depths are computed for the whole cave on
// each call, and then the one station's depth is picked out.
StationDetails describeStation(const cave::Cave& cave, const cave::CaveResult& result,
                               std::size_t station) {
    StationDetails details;
    if (station >= result.stations.size()) return details;
    const cave::ResultStation& s = result.stations[station];
    details.name = text(s.name);
    details.depth = cave::stationDepths(cave, result)[station];
    details.position = s.position;
    details.fixed = s.fixed;
    details.entrance = s.entrance;
    for (const cave::StationRef& ref : s.refs) {
        const QString name = sectionLabel(cave, ref.sectionId);
        // A station referenced more than once in the same section lists that section once.
        if (!details.sections.contains(name)) details.sections.append(name);
    }
    // Every leg touching the station is listed, in result.legs order.
    for (const cave::ResultLeg& leg : result.legs) {
        if (leg.from != station && leg.to != station) continue;
        const QString section = sectionLabel(cave, leg.sectionId);
        QString line =
            QStringLiteral("%1 shot %2: %3 to %4")
                .arg(section)
                .arg(leg.shot)
                .arg(text(result.stations[leg.from].name), text(result.stations[leg.to].name));
        const cave::CaveSection* cs = findSection(cave, leg.sectionId);
        // The shot's figures are added only when its index is valid in that section's shots.
        if (cs && leg.shot >= 0 && static_cast<std::size_t>(leg.shot) < cs->section.shots.size()) {
            const Shot& shot = cs->section.shots[static_cast<std::size_t>(leg.shot)];
            line += QStringLiteral(", %1, heading %2\u00b0, depth %3 to %4")
                        .arg(metres(shot.length))
                        .arg(QString::fromStdString(
                            fixedDecimal(static_cast<double>(shot.headingOut) / 10.0, 1)))
                        .arg(QString::fromStdString(fixedDecimal(shot.depthIn, 2)))
                        .arg(metres(shot.depthOut));
        }
        details.shots.append(line);
    }
    return details;
}

// One line per fact, joined with newlines; an entrance is named as such instead of as a fixed
// point.
QString stationDetailsText(const StationDetails& d) {
    QStringList lines;
    lines << QStringLiteral("Station %1").arg(d.name);
    // "Sections" when there is more than one, joined by commas.
    lines << (d.sections.size() > 1 ? QStringLiteral("Sections ") : QStringLiteral("Section ")) +
                 d.sections.join(QStringLiteral(", "));
    lines << QStringLiteral("Depth %1").arg(metres(d.depth));
    lines << QStringLiteral("East %1, north %2, up %3")
                 .arg(metres(d.position.east), metres(d.position.north), metres(d.position.up));
    if (d.entrance) {
        lines << QStringLiteral("The entrance");
    } else if (d.fixed) {
        lines << QStringLiteral("A fixed point");
    }
    if (d.shots.isEmpty()) {
        lines << QStringLiteral("No shot reaches it");
    } else {
        lines << QStringLiteral("Shots:");
        for (const QString& shot : d.shots) lines << QStringLiteral("  ") + shot;
    }
    return lines.join(QLatin1Char('\n'));
}

// The error in metres, then the percent to one decimal.
QString misclosureText(const cave::Loop& loop) {
    return metres(loop.error) +
           QStringLiteral(" (%1 %)").arg(QString::fromStdString(fixedDecimal(loop.percent, 1)));
}

// Loops are numbered from 1, and an index past the end gives an empty string. An end station whose
// index is invalid shows as "?".
QString loopLine(const cave::CaveResult& result, std::size_t loop) {
    if (loop >= result.loops.size()) return {};
    const cave::Loop& l = result.loops[loop];
    QString line =
        QStringLiteral("%1: %2 over %3").arg(loop + 1).arg(misclosureText(l), metres(l.length, 1));
    const auto name = [&](std::size_t i) {
        return i < result.stations.size() ? text(result.stations[i].name) : QStringLiteral("?");
    };
    if (!l.stations.empty()) {
        line += QStringLiteral(", %1 to %2").arg(name(l.stations.front()), name(l.stations.back()));
    }
    return line;
}

QString measuredLoopMisclosureText(const cave::MeasuredLoop& loop) {
    return metres(loop.misclosure) +
           QStringLiteral(" (%1 %)").arg(QString::fromStdString(fixedDecimal(loop.percent, 1)));
}

// Same numbering as loopLine, followed by the figures loopFiguresText writes.
QString measuredLoopLine(const cave::CaveResult& result, std::size_t loop) {
    if (loop >= result.measuredLoops.size()) return {};
    return QStringLiteral("%1: ").arg(loop + 1) +
           QString::fromStdString(cave::loopFiguresText(result.measuredLoops[loop]));
}

QString measuredLoopRing(const cave::Cave& cave, const cave::CaveResult& result, std::size_t loop) {
    if (loop >= result.measuredLoops.size()) return {};
    return QString::fromStdString(cave::loopRingText(cave, result, result.measuredLoops[loop]));
}

// One line per suspected leg, in the result's order.
QStringList suspectLines(const cave::Cave& cave, const cave::CaveResult& result) {
    QStringList lines;
    for (const cave::SuspectLeg& suspect : result.suspectLegs)
        lines << QString::fromStdString(cave::suspectText(cave, result, suspect));
    return lines;
}

// Builds "Warning in X at Y: text", where each of the section and station parts appears only when
// the message carries it.
QString messageLine(const cave::Cave& cave, const cave::CaveMessage& message) {
    QString kind;
    switch (message.severity) {
        case cave::CaveMessage::Severity::Error:
            kind = QStringLiteral("Error");
            break;
        case cave::CaveMessage::Severity::Warning:
            kind = QStringLiteral("Warning");
            break;
        case cave::CaveMessage::Severity::Info:
            kind = QStringLiteral("Note");
            break;
    }
    if (message.sectionId) kind += QStringLiteral(" in ") + sectionLabel(cave, *message.sectionId);
    if (message.station) kind += QStringLiteral(" at ") + text(*message.station);
    return kind + QStringLiteral(": ") + text(message.text);
}

// Always five lines. The worst misclosure shows a dash with no loops, "unknown" when loops are
// open and none is measured, the percent marked "not closed" when loops are open, and otherwise
// the percent alone.
QStringList summaryTexts(const cave::CaveSummary& s) {
    return {QStringLiteral("Length ") + metres(s.totalLength, 1),
            QStringLiteral("Horizontal ") + metres(s.horizontalLength, 1),
            QStringLiteral("Vertical range ") + metres(s.verticalRange, 1),
            s.loops == 1 ? QStringLiteral("1 loop") : QStringLiteral("%1 loops").arg(s.loops),
            s.loops == 0 ? QStringLiteral("Worst misclosure \u2014")
            : s.loopsOpen && s.loopsUnmeasured == s.loops
                ? QStringLiteral("Worst misclosure unknown (not closed)")
            : s.loopsOpen ? QStringLiteral("Worst misclosure %1 % (not closed)")
                                .arg(QString::fromStdString(fixedDecimal(s.worstMisclosure, 1)))
                          : QStringLiteral("Worst misclosure %1 %")
                                .arg(QString::fromStdString(fixedDecimal(s.worstMisclosure, 1)))};
}

// nullptr when the loops are closed, or when no message starts with that prefix.
const cave::CaveMessage* notClosedMessage(const cave::CaveResult& result) {
    if (cave::loopsClosed(result)) return nullptr;
    for (const cave::CaveMessage& m : result.messages) {
        if (m.text.starts_with("Loops are not closed")) return &m;
    }
    return nullptr;
}

// Notices come in a fixed order: reference warnings, loops not closed, north and declination,
// declination not applied, declination not set, and unconnected sections.
QStringList caveNotices(const cave::Cave& cave, const cave::CaveResult& result) {
    QStringList notices;
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        notices << QStringLiteral("Warning: %1.").arg(text(warning.text));
    }
    if (!cave::loopsClosed(result)) {
        // Processing says why (Survex missing, or cavern refusing the cave);
        // without its word, the likely reason.
        const cave::CaveMessage* why = notClosedMessage(result);
        notices << (why ? text(why->text)
                        : QStringLiteral("Loops are not closed: Survex is not installed, so the "
                                         "cave is drawn from its sections as measured. Install "
                                         "Survex (sudo apt install survex) and process again."));
    }
    if (result.gridConvergence) {
        const auto geo = cave::caveGeoreference(cave);
        QString north =
            QStringLiteral("North: grid convergence %1\u00B0 at the first fix in EPSG:%2")
                .arg(QString::fromStdString(fixedDecimal(*result.gridConvergence, 3)))
                .arg(geo ? geo->epsg : 0);
        // Only trips with an automatically computed declination are added to the north line.
        for (const cave::Trip& trip : cave.trips) {
            const auto automatic = result.automaticDeclinations.find(trip.id);
            if (automatic == result.automaticDeclinations.end()) continue;
            north += QStringLiteral("; trip %1 declination automatic %2\u00B0")
                         .arg(QString::fromStdString(trip.date.formatDate()),
                              QString::fromStdString(fixedDecimal(automatic->second, 2)));
        }
        notices << north + QLatin1Char('.');
    }
    if (result.declinationNotApplied) {
        notices << QStringLiteral(
            "Automatic declination is not applied: Survex computes it, so without it the "
            "headings of those trips are magnetic and the map is not true to north.");
    }
    if (result.declinationNotSet) {
        notices << QStringLiteral(
            "The declination is not set for every trip: headings are magnetic, the map is "
            "not true to north.");
    }
    // Lists every unconnected section by label, in the result's order.
    if (!result.unconnectedSections.empty()) {
        QStringList names;
        for (const int64_t id : result.unconnectedSections) names << sectionLabel(cave, id);
        notices << QStringLiteral("Not connected (no join, no fixed point), drawn on their own: ") +
                       names.join(QStringLiteral(", "));
    }
    return notices;
}

}  // namespace quavin
