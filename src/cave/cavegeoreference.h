// The cave's one coordinate system and its north. The first fixed point with
// coordinates sets the system: its own when projected, the WGS 84 UTM zone
// that holds it when it is latitude/longitude (a GPS's). Every other fixed
// point is converted into that system by PROJ, what the caver typed staying
// in the library as typed; the grid convergence is worked out once, at the
// first fix. Every writer (Survex, Therion, Compass), the misfit check and
// the map read positions and north from here only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cave.h"

namespace quavin::cave {

struct CaveGeoreference {
    int epsg = 0;            // the cave's system: projected, never geographic
    std::string systemName;  // "WGS 84 / UTM zone 33N"
    int typedEpsg = 0;       // the first fix's system as the caver typed it
    // The first fix in the cave's system: where north is worked out and
    // automatic declination computed.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // Degrees from true north to the grid's north there, clockwise.
    double convergence = 0.0;
};

// Degrees added to the magnetic bearings of each trip whose declination is
// automatic, by trip id: the magnetic declination there and then (IGRF, as
// cavern computes it) less the grid convergence at the cave's first fix.
using ResolvedDeclinations = std::map<int64_t, double>;

// The system a fix typed in `epsg` at x/y puts the cave in: `epsg` itself
// when projected; for a geographic one the UTM zone that holds the place.
// 0 when PROJ does not know `epsg` or the place is not valid.
int caveSystemFor(int epsg, double x, double y);

// Nothing for a cave with no fixed point with coordinates (or one PROJ
// cannot place).
std::optional<CaveGeoreference> caveGeoreference(const Cave& cave);

// The cave's fixed points with their coordinates in the cave's system (epsg
// set to it); local ones as they are. A point PROJ cannot convert is left
// out and named in `problems` when given.
std::vector<FixedPoint> fixesInCaveSystem(const Cave& cave,
                                          std::vector<std::string>* problems = nullptr);

// The cave itself when every fixed point is in its system already, else a
// copy whose fixed points are (fixesInCaveSystem): what the writers and the
// processing work on.
class CaveInItsSystem {
public:
    explicit CaveInItsSystem(const Cave& cave);
    const Cave& cave() const { return copy_ ? *copy_ : *cave_; }
    // The fixes that could not be converted, one line each.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    const Cave* cave_ = nullptr;
    std::optional<Cave> copy_;
    std::vector<std::string> problems_;
};

// A station's place in WGS 84 latitude/longitude from a position in the
// cave's system (for KML and GeoJSON); nothing without a georeference or
// where PROJ cannot.
struct Wgs84Position {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;  // metres, as the cave's fixes give it
};
std::optional<Wgs84Position> wgs84Position(const CaveGeoreference& georeference, double east,
                                           double north, double up);

}  // namespace quavin::cave
