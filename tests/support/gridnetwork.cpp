/*
 * Builds a test cave whose true geometry is known. Nodes sit on a rectangular grid, and each edge
 * between neighbouring nodes becomes a section whose true stations are kept in truth. Shots are
 * measured from those stations, with optional noise, and one blunder is placed in a shot or a join
 * and recorded with its size. Sections meeting at a node are tied by joins, and the first
 * section's start is the fixed origin. Two GridNoise streams stay apart: shape chooses the layout
 * and the blunder, and noise supplies the measurement errors, so turning noise off leaves the
 * layout unchanged.
 */
#include "gridnetwork.h"

#include <cmath>
#include <numbers>

#include "section.h"

namespace quavin::test {
namespace {

// "A" followed by two base-36 digits of the index: 0 gives "A00" and 37 gives "A11". Names repeat
// every 1296 sections.
std::string gridName(std::size_t index) {
    constexpr const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "A";
    name += digits[(index / 36) % 36];
    name += digits[index % 36];
    return name;
}

// Nearest multiple of step: 3.14159 with 0.01 gives 3.14.
double round(double value, double step) {
    return std::round(value / step) * step;
}

// An edge's stations from node a to node b: its legs fan out from the line
// (from -36 to 36 degrees, in an order the seed picks, so that no two legs
// head alike and none is near square to another) and climb or sink by a metre
// or more each (so that the depth gauge tells a length from a heading).
std::vector<GridTruth> edgePoints(const GridTruth& a, const GridTruth& b, int legs,
                                  GridNoise& shape) {
    // Evenly spread angles: four legs give -36, -12, 12 and 36 degrees, and a single leg runs
    // straight along the line.
    std::vector<double> angles;
    for (int k = 0; k < legs; ++k) {
        angles.push_back(legs == 1 ? 0.0 : -36.0 + 72.0 * k / (legs - 1));
    }
    // A Fisher–Yates shuffle driven by the shape stream.
    for (std::size_t k = angles.size(); k > 1; --k) {
        std::swap(angles[k - 1], angles[shape.below(static_cast<uint32_t>(k))]);
    }
    // The edge's bearing clockwise from north, in radians.
    const double line = std::atan2(b.east - a.east, b.north - a.north);
    const double span = std::hypot(b.east - a.east, b.north - a.north);
    std::vector<GridTruth> points{a};
    double sumCos = 0.0;
    for (const double angle : angles) sumCos += std::cos(angle * std::numbers::pi / 180.0);
    // The step is chosen so that legs at these angles, projected onto the line, add up to the
    // span. With four legs the cosines sum to about 3.57, so a 20 m edge gives legs near 5.6 m.
    // The jitter and climbs leave a miss, handled below.
    const double step = span / sumCos;
    for (int k = 0; k < legs; ++k) {
        const double heading =
            line + (angles[static_cast<std::size_t>(k)] + shape.uniform(-4.0, 4.0)) *
                       std::numbers::pi / 180.0;
        const GridTruth& p = points.back();
        // Legs alternately climb and sink, by 0.8 to 1.6 m.
        const double climb = (k % 2 == 0 ? 1.0 : -1.0) * shape.uniform(0.8, 1.6);
        points.push_back(
            {p.east + step * std::sin(heading), p.north + step * std::cos(heading), p.up + climb});
    }
    // What is left to the far node is spread along the edge.
    const GridTruth miss{b.east - points.back().east, b.north - points.back().north,
                         b.up - points.back().up};
    // Station k moves by k/legs of the miss, so the start stays at a and the last station lands
    // exactly on b.
    for (int k = 1; k <= legs; ++k) {
        const double t = static_cast<double>(k) / legs;
        GridTruth& p = points[static_cast<std::size_t>(k)];
        p.east += miss.east * t;
        p.north += miss.north * t;
        p.up += miss.up * t;
    }
    return points;
}

}  // namespace

// The draw is scaled by 2^32 and mapped onto [low, high).
double GridNoise::uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(random_()) / 4294967296.0);
}

// Box–Muller; adding 1 to the first draw keeps the log away from zero.
double GridNoise::normal(double sd) {
    const double u1 = (static_cast<double>(random_()) + 1.0) / 4294967296.0;
    const double u2 = static_cast<double>(random_()) / 4294967296.0;
    return sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

uint32_t GridNoise::below(uint32_t n) {
    // An n of 0 yields 0 instead of a modulo by zero.
    return n == 0 ? 0 : random_() % n;
}

GridNetwork gridNetwork(const GridNetworkOptions& options) {
    GridNoise shape(options.seed * 7919u + 1u);
    GridNoise noise(options.seed);
    GridNetwork grid;
    cave::Cave& cave = grid.cave;
    cave.id = 1;
    cave.name = "Grid";
    cave::Trip trip;
    trip.id = 1;
    trip.date = LocalDateTime::fromCalendar(2025, 3, 3, 9, 0, 0);
    cave.trips.push_back(trip);

    const int nodesEast = options.cellsEast + 1;
    const int nodesNorth = options.cellsNorth + 1;
    const int legs = std::max(1, options.legsPerEdge);
    // Nodes lie one cell apart, and node depth varies smoothly between 8.5 and 11.5 m below 0.
    const auto nodeTruth = [&](int i, int j) {
        return GridTruth{i * options.cell, j * options.cell, -(10.0 + 1.5 * std::sin(i + 2.0 * j))};
    };
    // One list per node, at index i*nodesNorth+j, of the section stations that end there.
    std::vector<std::vector<cave::StationRef>> atNode(
        static_cast<std::size_t>(nodesEast * nodesNorth));
    // The blunder's section and shot, chosen before the sections are made.
    const int edges = options.cellsEast * nodesNorth + options.cellsNorth * nodesEast;
    grid.blunder = options.blunder.kind;
    // These are drawn for every blunder kind, so changing only the kind leaves the layout draws
    // that follow unchanged.
    grid.section = shape.below(static_cast<uint32_t>(edges));
    grid.shot = static_cast<int>(shape.below(static_cast<uint32_t>(legs)));
    const double headingSize =
        options.blunder.size != 0.0 ? options.blunder.size : shape.uniform(10.0, 20.0);
    const double sign = shape.below(2) == 0 ? 1.0 : -1.0;

    for (int i = 0; i < nodesEast; ++i) {
        for (int j = 0; j < nodesNorth; ++j) {
            // Each node makes its east edge and then its north edge; an edge past the border is
            // skipped.
            for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}}) {
                if (i + di >= nodesEast || j + dj >= nodesNorth) continue;
                const std::size_t index = cave.sections.size();
                const GridTruth a = nodeTruth(i, j);
                const GridTruth b = nodeTruth(i + di, j + dj);
                std::vector<GridTruth> points = edgePoints(a, b, legs, shape);
                cave::CaveSection cs;
                cs.sectionId = static_cast<int64_t>(index) + 1;
                cs.surveyName = gridName(index);
                cs.tripId = trip.id;
                cs.section.name = cs.surveyName;
                // Survey times run one minute apart from 08:00: section 75 is at 09:15.
                cs.section.dateSurvey = LocalDateTime::fromCalendar(
                    2025, 3, 3, 8 + static_cast<int>(index / 60), static_cast<int>(index % 60), 0);
                // With noise off, sd is 0 but normal() still draws, which keeps the noise stream
                // in step.
                const double sd = options.noise ? 1.0 : 0.0;
                for (int k = 0; k < legs; ++k) {
                    const GridTruth& p = points[static_cast<std::size_t>(k)];
                    const GridTruth& q = points[static_cast<std::size_t>(k + 1)];
                    const double de = q.east - p.east, dn = q.north - p.north;
                    // Measured from the true stations: a 3D tape, a bearing, and depths as the
                    // negative of up.
                    double length = std::hypot(de, dn, q.up - p.up) + noise.normal(0.02 * sd);
                    double heading =
                        std::atan2(de, dn) * 180.0 / std::numbers::pi + noise.normal(0.7 * sd);
                    double depthIn = -p.up + noise.normal(0.03 * sd);
                    double depthOut = -q.up + noise.normal(0.03 * sd);
                    // A heading blunder turns the shot by the signed size. A depth blunder adds
                    // the signed size (2 m by default) to depthOut. A length blunder adds the size
                    // (1 m by default) without a sign. grid.size records what was added.
                    if (index == grid.section && k == grid.shot) {
                        switch (options.blunder.kind) {
                            case GridBlunder::Kind::Heading:
                                heading += sign * headingSize;
                                grid.size = sign * headingSize;
                                break;
                            case GridBlunder::Kind::Depth:
                                grid.size =
                                    sign *
                                    (options.blunder.size != 0.0 ? options.blunder.size : 2.0);
                                depthOut += grid.size;
                                break;
                            case GridBlunder::Kind::Length:
                                grid.size =
                                    options.blunder.size != 0.0 ? options.blunder.size : 1.0;
                                length += grid.size;
                                break;
                            default:
                                break;
                        }
                    }
                    heading = std::fmod(heading + 720.0, 360.0);
                    Shot shot;
                    shot.length = round(length, 0.01);
                    // Heading is kept in tenths of a degree; the modulo turns 359.96 (3600 tenths)
                    // into 0.
                    shot.headingIn = shot.headingOut = std::lround(heading * 10.0) % 3600;
                    shot.depthIn = round(depthIn, 0.01);
                    shot.depthOut = round(depthOut, 0.01);
                    cs.section.shots.push_back(shot);
                }
                cave.sections.push_back(std::move(cs));
                grid.truth.push_back(points);
                const auto id = static_cast<int64_t>(index) + 1;
                // Each section starts at station 0 on its first node and ends at station `legs` on
                // the other node.
                atNode[static_cast<std::size_t>(i * nodesNorth + j)].push_back({id, 0});
                atNode[static_cast<std::size_t>((i + di) * nodesNorth + j + dj)].push_back(
                    {id, legs});
            }
        }
    }
    int64_t joinId = 0;
    // At each node the first ref is joined to every other one: a node where four sections meet
    // yields three joins.
    for (const auto& refs : atNode) {
        for (std::size_t r = 1; r < refs.size(); ++r)
            cave.joins.push_back({++joinId, refs[0], refs[r]});
    }
    if (options.blunder.kind == GridBlunder::Kind::Join && !cave.joins.empty()) {
        grid.join = shape.below(static_cast<uint32_t>(cave.joins.size()));
        cave::StationRef& moved = cave.joins[grid.join].b;
        // The join blunder moves the join's b end one station into its section: 0 becomes 1 and
        // the last becomes legs-1. grid.size is the true distance between the two stations.
        moved.station += moved.station == 0 ? 1 : -1;
        const auto& truth = grid.truth[static_cast<std::size_t>(moved.sectionId - 1)];
        const GridTruth& was = truth[static_cast<std::size_t>(moved.station == 1 ? 0 : legs)];
        const GridTruth& now = truth[static_cast<std::size_t>(moved.station)];
        grid.size = std::hypot(now.east - was.east, now.north - was.north, now.up - was.up);
    }
    cave::FixedPoint origin;
    origin.id = 1;
    // The origin is the first station listed at node (0,0), with that node's true height as z.
    origin.station = atNode.front().front();
    origin.kind = cave::FixedPoint::Kind::LocalOrigin;
    origin.z = nodeTruth(0, 0).up;
    cave.fixedPoints.push_back(origin);
    return grid;
}

}  // namespace quavin::test
