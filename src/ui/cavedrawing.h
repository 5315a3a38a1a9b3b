// What the cave view draws and says, worked out once per processing result:
// every station's place in plan (east, north) and in the extended profile
// (along the profile, up), which section each leg and station belongs to (its
// colour), the joins and fixed points, and the texts the caver reads about a
// station, the loops and cavern's messages. Pure functions: no widget.
#pragma once

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "cave.h"
#include "caveresult.h"
#include "cavewalls.h"
#include "sectionprojection.h"

namespace quavin {

enum class CaveDrawingKind { Plan, Profile };

struct CaveLayout {
    std::vector<QPointF> plan;     // per station: east, north (metres)
    std::vector<QPointF> profile;  // per station: along the profile, up (metres)
    // Per leg: its own two ends in the profile (along, up). Where extend broke
    // a loop a station stands at two places, so legs are not drawn between
    // the stations' single points.
    std::vector<QLineF> profileLegs;
    // The sections in the order their colours are given: the cave's own order,
    // then any the result names that the cave does not list.
    std::vector<int64_t> sections;
    std::vector<std::size_t> legSection;      // per leg: index into sections
    std::vector<std::size_t> stationSection;  // per station: its first section's index
    std::vector<std::size_t> joins;           // stations where two sections meet
    std::vector<std::size_t> fixed;           // fixed stations and entrances
    // Per section (as `sections`): tied to nothing, so its plan is drawn apart
    // from the cave, east of it, in grey (see looseplan.h).
    std::vector<bool> looseSection;
    // The passage round the line: left and right walls in plan (loose
    // sections where they are drawn), roof and floor in the profile.
    std::vector<cave::WallRun> planWalls;
    std::vector<cave::WallRun> profileWalls;
    // Per station: its depth (see cave::stationDepths).
    std::vector<double> depths;
    MetreBox planBox;
    MetreBox profileBox;

    const std::vector<QPointF>& points(CaveDrawingKind kind) const {
        return kind == CaveDrawingKind::Plan ? plan : profile;
    }
    const MetreBox& box(CaveDrawingKind kind) const {
        return kind == CaveDrawingKind::Plan ? planBox : profileBox;
    }
    const std::vector<cave::WallRun>& walls(CaveDrawingKind kind) const {
        return kind == CaveDrawingKind::Plan ? planWalls : profileWalls;
    }
};

CaveLayout layOutCave(const cave::Cave& cave, const cave::CaveResult& result);

// "12.3 m": a station's depth as the drawings write it beside its name.
QString depthText(double depth);

// One line of the legend: a section's name and the colour its line is drawn
// in (grey for a section tied to nothing).
struct LegendEntry {
    QString name;
    QColor colour;
    bool loose = false;
};
// The first `limit` sections' entries, in the layout's order.
std::vector<LegendEntry> caveLegend(const cave::Cave& cave, const CaveLayout& layout,
                                    std::size_t limit = SIZE_MAX);

// Section colours that neighbours can tell apart: hues a golden angle apart,
// alternating in lightness, never the loop highlight's red.
QColor sectionColour(std::size_t index);

// Which of the label boxes, taken in order, fit without touching one already
// placed; linear in their number (each box is checked against its neighbours).
std::vector<std::size_t> placeLabels(const std::vector<QRectF>& boxes);

// The station whose screen point is nearest `at`, within `radius` pixels.
std::optional<std::size_t> nearestStation(const std::vector<QPointF>& screen, QPointF at,
                                          double radius);

// The section's name in its cave ("P04"), or "section 12" for one it does not list.
QString sectionLabel(const cave::Cave& cave, int64_t sectionId);

// A station as the view's side panel shows it: its name, sections, depth,
// coordinates and every shot that reaches or leaves it.
struct StationDetails {
    QString name;
    QStringList sections;
    double depth = 0.0;
    cave::Position position;
    bool fixed = false;
    bool entrance = false;
    QStringList shots;  // "P03 shot 7: P03.7 to P03.8, 4.20 m, heading 123.0°, depth 12.30 m"
};
StationDetails describeStation(const cave::Cave& cave, const cave::CaveResult& result,
                               std::size_t station);
QString stationDetailsText(const StationDetails& details);

// "2.35 m (4.1 %)": a loop's closing error, as its highlight is labelled.
QString misclosureText(const cave::Loop& loop);
// "1: 2.35 m (4.1 %) over 57.3 m, P01.4 to P03.9": a traverse of a loop,
// numbered as its highlight is.
QString loopLine(const cave::CaveResult& result, std::size_t loop);
// "1.00 m (1.2 %)": a loop as measured, as its highlight is labelled.
QString measuredLoopMisclosureText(const cave::MeasuredLoop& loop);
// "1: 1.00 m (1.20 %) in 83.4 m, 3.2 sigma (expected 0.38 m): bad", numbered
// as its highlight is; its legs in order are the item's tooltip
// (measuredLoopRing).
QString measuredLoopLine(const cave::CaveResult& result, std::size_t loop);
QString measuredLoopRing(const cave::Cave& cave, const cave::CaveResult& result, std::size_t loop);
// The suspected legs, one line each, best explanation first, with how sure.
QStringList suspectLines(const cave::Cave& cave, const cave::CaveResult& result);
// "Warning in P04 at P04.3: ..." (what cavern said, with what it concerns).
QString messageLine(const cave::Cave& cave, const cave::CaveMessage& message);

// The summary chips: total length, horizontal length, vertical range, loops
// and the worst misclosure.
QStringList summaryTexts(const cave::CaveSummary& summary);

// The lines that warn the caver above the drawing, most important first:
// loops not closed (how to install Survex), declination not set, the
// unconnected sections by name. Empty when all is well.
QStringList caveNotices(const cave::Cave& cave, const cave::CaveResult& result);
// The processing's message saying why loops are not closed (shown with the
// notices, so the message list leaves it out); null when they are closed.
const cave::CaveMessage* notClosedMessage(const cave::CaveResult& result);

}  // namespace quavin
