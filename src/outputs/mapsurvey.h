// The plan of one section seen from above (metres from the first station), and
// its display plan: the same shape scaled into the 256-unit drawing box centred on (131, 131).
#pragma once

#include <vector>

#include "section.h"

namespace quavin {

struct Point {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point&) const = default;
};

class MapSurvey {
public:
    std::vector<Point> points;

    // Appends the start point (0, 0) and one point per shot. Call it on an empty plan:
    // each shot moves on from the point whose index equals the shot's index.
    void buildMap(const Section& section);

    // Smallest (largest) x and y, each found separately; (1e6, 1e6) and (-1e6, -1e6)
    // for an empty plan.
    Point getMinPoint() const;
    Point getMaxPoint() const;

    // A new plan whose longer side runs from 3 to 259, the shorter one centred on 131.
    // A plan without extent puts every point at the centre (131, 131).
    MapSurvey buildDisplayMap() const;
};

}  // namespace quavin
