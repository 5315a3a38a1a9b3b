#include "sectionprojection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "surveyexport.h"

namespace quavin {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// The run along the floor, as cavern reads a diving leg. A depth change larger
// than the tape (a reading error) gives no run rather than NaN, as the plan does.
double horizontalRun(const Shot& shot) {
    const double dz = shot.depthOut - shot.depthIn;
    const double square = shot.length * shot.length - dz * dz;
    return square > 0.0 ? std::sqrt(square) : 0.0;
}

void addStation(MetreBox& plan, MetreBox& profile, const ProjectedStation& s) {
    plan.add(s.east, s.north);
    profile.add(s.along, s.depth);
}

// Left and right are measured across the shot's own heading: with the heading
// pointing north, left is west.
ProjectedWall wallAt(std::size_t index, const ProjectedStation& s, const Shot& shot) {
    const double bearing = compassDegrees(shot) * kDegree;
    const double acrossEast = std::cos(bearing);  // unit vector to the right
    const double acrossNorth = -std::sin(bearing);
    ProjectedWall wall;
    wall.station = index;
    wall.leftEast = s.east - shot.left * acrossEast;
    wall.leftNorth = s.north - shot.left * acrossNorth;
    wall.rightEast = s.east + shot.right * acrossEast;
    wall.rightNorth = s.north + shot.right * acrossNorth;
    wall.roofDepth = s.depth - shot.up;
    wall.floorDepth = s.depth + shot.down;
    return wall;
}

}  // namespace

void MetreBox::add(double x, double y) {
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

SectionProjection projectSection(const Section& section) {
    SectionProjection out;
    if (section.shots.empty()) return out;
    out.stations.reserve(section.shots.size() + 1);
    out.legs.reserve(section.shots.size());

    // Station 0 is fixed at the first depth; every later depth follows from
    // the depth change of its shot, as cavern chains a diving leg.
    ProjectedStation at;
    at.depth = firstStationDepth(section);
    out.stations.push_back(at);
    addStation(out.planBox, out.profileBox, at);

    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        const bool leg = isLeg(shot);
        const double run = leg ? horizontalRun(shot) : 0.0;
        const double bearing = compassDegrees(shot) * kDegree;
        ProjectedStation next = out.stations[k];
        next.number = static_cast<int>(k + 1);
        next.east += run * std::sin(bearing);
        next.north += run * std::cos(bearing);
        next.along += run;
        if (leg) next.depth += shot.depthOut - shot.depthIn;
        next.surveyed = leg && out.stations[k].surveyed;
        out.stations.push_back(next);
        if (!leg && shot.typeShot == TypeShot::EOC && out.stations[k].surveyed) {
            out.endStation = k;
        }
        // The passage belongs to the shot's from-station: an end mark measured
        // at the last station keeps its roof and floor in the drawing too.
        if (out.stations[k].surveyed && hasPassage(shot)) {
            const ProjectedWall wall = wallAt(k, out.stations[k], shot);
            out.planBox.add(wall.leftEast, wall.leftNorth);
            out.planBox.add(wall.rightEast, wall.rightNorth);
            out.profileBox.add(out.stations[k].along, wall.roofDepth);
            out.profileBox.add(out.stations[k].along, wall.floorDepth);
            out.walls.push_back(wall);
        }
        if (!next.surveyed) continue;
        out.legs.push_back(ProjectedLeg{k, k + 1});
        addStation(out.planBox, out.profileBox, next);
    }
    return out;
}

SectionSummary summarizeSection(const Section& section, const SectionProjection& projection) {
    SectionSummary summary;
    summary.shots = shotCount(section);
    for (const Shot& shot : section.shots) {
        if (isLeg(shot)) summary.totalLength += shot.length;
    }
    bool first = true;
    for (const ProjectedStation& s : projection.stations) {
        if (!s.surveyed) continue;
        summary.horizontalLength = std::max(summary.horizontalLength, s.along);
        summary.minDepth = first ? s.depth : std::min(summary.minDepth, s.depth);
        summary.maxDepth = first ? s.depth : std::max(summary.maxDepth, s.depth);
        first = false;
    }
    return summary;
}

double roundLength(double limit) {
    if (!(limit > 0.0) || !std::isfinite(limit)) return 0.0;
    const double decade = std::pow(10.0, std::floor(std::log10(limit)));
    // A small tolerance keeps 2.0 from becoming 1.0 through log10's rounding.
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * decade <= limit * (1.0 + 1e-12)) return step * decade;
    }
    return decade;
}

}  // namespace quavin
