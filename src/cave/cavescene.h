// The cave in three dimensions, as the 3-D view and the glTF export draw it:
// the centreline (each leg its own two vertices, so that a leg can take its
// own colour), the passage as tubes round the line from each station's left,
// right, up and down (a cross-section of kTubeSides points, its width left
// plus right across the passage's direction there, the bisector of the legs
// in and out as the map's walls take it, its height up plus down), a tube
// broken where a station measured no passage, as the map's walls are; and
// the colours of each way of colouring it. Pure functions: no window, no
// graphics; buildCaveScene runs on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cave.h"
#include "cavepalette.h"
#include "caveresult.h"

namespace quavin::cave {

inline constexpr int kTubeSides = 8;

struct SceneBounds {
    double minEast = 0.0, minNorth = 0.0, minUp = 0.0;
    double maxEast = 0.0, maxNorth = 0.0, maxUp = 0.0;
};

// Positions are metres east, north and up of `origin` (the first station),
// in single precision for the graphics card: a cave in a projected system
// lies hundreds of kilometres from its system's own origin.
struct CaveScene {
    Position origin;
    SceneBounds bounds;  // of the stations and tubes, relative to origin
    // The sections in the order their colours are given (as the map's): the
    // cave's own order, then any the result names that the cave does not list.
    std::vector<int64_t> sections;

    // Per station: its place relative to origin (x east, y north, z up).
    std::vector<float> stationPositions;

    // The centreline: vertices 2k and 2k + 1 are leg k's from and to ends.
    std::vector<float> linePositions;        // xyz per vertex
    std::vector<std::uint32_t> lineStation;  // per vertex: index into the result's stations
    std::vector<std::uint32_t> legSection;   // per leg: index into sections

    // The tubes: rings of kTubeSides vertices, one ring per station of a run
    // of stations that measured passage, joined ring to ring by triangles.
    std::vector<float> tubePositions;          // xyz per vertex
    std::vector<float> tubeNormals;            // xyz per vertex, unit length
    std::vector<std::uint32_t> tubeStation;    // per vertex
    std::vector<std::uint32_t> tubeSection;    // per vertex: index into sections
    std::vector<std::uint32_t> tubeTriangles;  // three vertex indices each

    std::size_t legCount() const { return lineStation.size() / 2; }
    std::size_t stationCount() const { return stationPositions.size() / 3; }
};

// The scene of a processed cave. Legs and stations the result names; tubes
// from the shots' passage at their from-stations.
CaveScene buildCaveScene(const Cave& cave, const CaveResult& result);

enum class SceneColouring { Depth, Section, Date, LoopError };

// One stop of a legend's colour scale, or one named swatch.
struct LegendStop {
    double value = 0.0;  // depth (metres) or date (days since 1970-01-01); 0 for a swatch
    MapColour colour;
    std::string label;  // "32.0 m", "2025-03-03", "P04", "bad loop"
};

struct SceneColours {
    std::vector<MapColour> line;  // per centreline vertex
    std::vector<MapColour> tube;  // per tube vertex
    // Depth and date: a continuous scale from the first stop to the last
    // (shallow to deep, oldest to newest); section and loop error: swatches.
    bool continuous = false;
    std::vector<LegendStop> legend;
};

// What colouring needs besides the scene: each station's depth (as the rest
// of the page shows it), and which legs the plan marks as a bad loop and as
// suspected.
struct SceneColourInput {
    std::vector<double> stationDepths;
    std::vector<std::size_t> badLoopLegs;    // indices into the result's legs
    std::vector<std::size_t> suspectedLegs;  // indices into the result's legs
};

// The colours of every vertex for one way of colouring, and its legend.
SceneColours colourCaveScene(const Cave& cave, const CaveScene& scene, SceneColouring colouring,
                             const SceneColourInput& input);

// The legs the plan draws as the bad loop: the chosen measured loop's, or,
// with none chosen, those of every loop over what the instrument explains.
std::vector<std::size_t> badLoopLegs(const CaveResult& result, std::optional<std::size_t> chosen);
std::vector<std::size_t> suspectedLegs(const CaveResult& result);

// The depth scale: blue-green at the surface through yellow to deep red,
// t from 0 (shallowest) to 1 (deepest); the legend draws the same.
MapColour depthRampColour(double t);
// The date scale: oldest (0) to newest (1).
MapColour dateRampColour(double t);

inline constexpr MapColour kBadLoopColour{211, 47, 47};
inline constexpr MapColour kSuspectedLegColour{239, 108, 0};
inline constexpr MapColour kQuietLegColour{158, 158, 158};
inline constexpr MapColour kQuietTubeColour{207, 216, 220};

// Between two stations: what a measure says.
struct StationMeasure {
    double straight = 0.0;    // metres
    double horizontal = 0.0;  // metres
    double vertical = 0.0;    // metres, the second above the first positive
    double bearing = 0.0;     // degrees from grid north, 0 to 360, first to second
};
StationMeasure measureStations(const Position& a, const Position& b);

}  // namespace quavin::cave
