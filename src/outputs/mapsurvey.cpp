#include "mapsurvey.h"

#include <cmath>
#include <numbers>

namespace quavin {
namespace {

constexpr double kBoxSide = 256.0;
constexpr double kBoxMargin = 3.0;
constexpr double kBoxHalf = 128.0;
constexpr double kNoBound = 1000000.0;

// Tenths of a degree, 3600 to the full turn. The factors are applied one after
// the other so that the sketch coordinates come out bit for bit the same everywhere.
double tenthsToRadians(double tenths) {
    return tenths / 3600.0 * 2.0 * std::numbers::pi;
}

// The shot's run along the floor. A depth change larger than the length (a
// reading error) would leave a negative square; the shot then has no run at all
// rather than poisoning every later point with NaN.
double horizontalDistance(const Shot& shot) {
    const double dz = shot.depthOut - shot.depthIn;
    const double square = (shot.length * shot.length) - (dz * dz);
    return square > 0.0 ? std::sqrt(square) : 0.0;
}

double toDisplay(double value, double min, double half, double scale) {
    double v = value - min;
    v = v - half;
    v = v * kBoxSide;
    v = v / scale;
    v = v + kBoxMargin;
    return v + kBoxHalf;
}

}  // namespace

void MapSurvey::buildMap(const Section& section) {
    points.reserve(points.size() + section.shots.size() + 1);
    points.push_back(Point{0.0, 0.0});
    for (std::size_t i = 0; i < section.shots.size(); ++i) {
        const Shot& shot = section.shots[i];
        const double d = horizontalDistance(shot);
        const double sx = std::sin(tenthsToRadians(static_cast<double>(-shot.headingOut)));
        const double cy = std::cos(tenthsToRadians(static_cast<double>(shot.headingOut)));
        const Point p = points[i];
        points.push_back(Point{p.x + d * sx, p.y + d * cy});
    }
}

Point MapSurvey::getMinPoint() const {
    Point min{kNoBound, kNoBound};
    for (const Point& p : points) {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
    }
    return min;
}

Point MapSurvey::getMaxPoint() const {
    Point max{-kNoBound, -kNoBound};
    for (const Point& p : points) {
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
    }
    return max;
}

MapSurvey MapSurvey::buildDisplayMap() const {
    const Point min = getMinPoint();
    const Point max = getMaxPoint();
    const double spanX = max.x - min.x;
    const double spanY = max.y - min.y;
    const double scale = spanX > spanY ? spanX : spanY;
    const double halfX = spanX / 2.0;
    const double halfY = spanY / 2.0;

    MapSurvey display;
    display.points.reserve(points.size());
    // A single station (or only vertical shots) has no extent to scale: the
    // sketch then shows it as one dot in the middle of the box.
    const bool hasExtent = scale > 0.0 && std::isfinite(scale);
    for (const Point& p : points) {
        if (hasExtent) {
            display.points.push_back(
                Point{toDisplay(p.x, min.x, halfX, scale), toDisplay(p.y, min.y, halfY, scale)});
        } else {
            display.points.push_back(Point{kBoxMargin + kBoxHalf, kBoxMargin + kBoxHalf});
        }
    }
    return display;
}

}  // namespace quavin
