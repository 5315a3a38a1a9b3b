/*
 * Settles the cave's one coordinate system and brings the fixed points into it. The first fixed
 * point with an EPSG code above 0 decides: caveSystemFor keeps a projected code and swaps a
 * geographic one for its UTM zone. caveGeoreference also converts that fix into the system and
 * works out its grid convergence. fixesInCaveSystem converts every other coded fix, dropping and
 * reporting any that PROJ refuses, and CaveInItsSystem copies the cave only when some fix needs
 * converting.
 */
#include "cavegeoreference.h"

#include "coordinatesystem.h"

namespace quavin::cave {
namespace {

const FixedPoint* firstWithCoordinates(const Cave& cave) {
    for (const FixedPoint& point : cave.fixedPoints) {
        // An EPSG code of 0 or below marks a fix on the local grid, and such a fix never sets the
        // system.
        if (point.epsg > 0) return &point;
    }
    return nullptr;
}

bool allInSystem(const Cave& cave, int epsg) {
    for (const FixedPoint& point : cave.fixedPoints) {
        if (point.epsg > 0 && point.epsg != epsg) return false;
    }
    return true;
}

}  // namespace

int caveSystemFor(int epsg, double x, double y) {
    const std::optional<CoordinateSystem> system = lookupEpsg(epsg);
    if (!system) return 0;
    // For a geographic system x is longitude and y is latitude, so the pair goes to utmZoneEpsg as
    // latitude, longitude.
    if (!system->geographic) return epsg;
    // x longitude, y latitude (on the system's own datum: within metres of
    // WGS 84, which only matters at a zone's edge).
    return utmZoneEpsg({y, x});
}

std::optional<CaveGeoreference> caveGeoreference(const Cave& cave) {
    const FixedPoint* first = firstWithCoordinates(cave);
    if (!first) return std::nullopt;
    CaveGeoreference geo;
    geo.typedEpsg = first->epsg;
    geo.epsg = caveSystemFor(first->epsg, first->x, first->y);
    if (geo.epsg == 0) return std::nullopt;
    // The first fix is converted even when its own system is already the cave's.
    const auto place = convertPosition(first->epsg, geo.epsg, first->x, first->y);
    if (!place) return std::nullopt;
    geo.x = place->first;
    geo.y = place->second;
    geo.z = first->z;
    if (const auto system = lookupEpsg(geo.epsg)) geo.systemName = system->name;
    geo.convergence = gridConvergenceDegrees(geo.epsg, geo.x, geo.y).value_or(0.0);
    return geo;
}

std::vector<FixedPoint> fixesInCaveSystem(const Cave& cave, std::vector<std::string>* problems) {
    const FixedPoint* first = firstWithCoordinates(cave);
    // With no coded fix, or a first fix that caveSystemFor cannot place, epsg is 0. Every coded
    // fix then fails conversion and is reported without a target system.
    const int epsg = first ? caveSystemFor(first->epsg, first->x, first->y) : 0;
    std::vector<FixedPoint> fixes;
    fixes.reserve(cave.fixedPoints.size());
    for (const FixedPoint& point : cave.fixedPoints) {
        if (point.epsg <= 0 || point.epsg == epsg) {
            fixes.push_back(point);
            continue;
        }
        const auto place =
            epsg > 0 ? convertPosition(point.epsg, epsg, point.x, point.y) : std::nullopt;
        if (!place) {
            if (problems) {
                problems->push_back("A fixed point in EPSG:" + std::to_string(point.epsg) +
                                    " cannot be converted into the cave's coordinate system" +
                                    (epsg > 0 ? " EPSG:" + std::to_string(epsg) : std::string()) +
                                    ": it is left out");
            }
            continue;
        }
        FixedPoint converted = point;
        converted.epsg = epsg;
        converted.x = place->first;
        converted.y = place->second;
        fixes.push_back(converted);
    }
    return fixes;
}

// Holds only a pointer to the cave, so the cave must outlive this object unless a copy was made.
// No copy is made when there is no coded fix, or when the system is known and every coded fix is
// already in it.
CaveInItsSystem::CaveInItsSystem(const Cave& cave) : cave_(&cave) {
    const FixedPoint* first = firstWithCoordinates(cave);
    if (!first) return;
    const int epsg = caveSystemFor(first->epsg, first->x, first->y);
    if (epsg > 0 && allInSystem(cave, epsg)) return;
    copy_ = cave;
    copy_->fixedPoints = fixesInCaveSystem(cave, &problems_);
}

std::optional<Wgs84Position> wgs84Position(const CaveGeoreference& georeference, double east,
                                           double north, double up) {
    if (georeference.epsg <= 0) return std::nullopt;
    const auto position = toWgs84(georeference.epsg, east, north);
    if (!position) return std::nullopt;
    return Wgs84Position{position->latitude, position->longitude, up};
}

}  // namespace quavin::cave
