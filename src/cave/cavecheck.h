// What a caver may give a cave, checked where it comes in (the tool's
// arguments, the window's edits through the library): coordinate systems
// PROJ knows, coordinates inside their system's area of use, and numbers an
// instrument or a surface can plausibly give. Each check answers one line
// naming what is wrong and why, or nothing when the value can be taken.
// Pure functions over the cave's value types.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cave.h"

namespace quavin::cave {

// How far a reading can plausibly be off, and where a place can be.
inline constexpr double kMaxDeclinationDegrees = 180.0;    // east or west
inline constexpr double kMaxTapeOffsetMetres = 10.0;       // added to every length
inline constexpr double kMaxCompassOffsetDegrees = 180.0;  // added to every heading
inline constexpr double kMaxDepthOffsetMetres = 1000.0;    // added to every depth
inline constexpr double kMaxAltitudeMetres = 12000.0;      // a fixed point's altitude, up or down
// A local grid's easting and northing (metres from its origin).
inline constexpr double kMaxLocalCoordinateMetres = 10000000.0;

// "EPSG:99999 is not a coordinate system PROJ knows"; nothing for a known code.
std::optional<std::string> epsgProblem(int epsg);

// A trip's declination and offsets: finite and within the bounds above.
std::optional<std::string> calibrationProblem(const Calibration& calibration);

// A fixed point on its own: finite numbers, a known coordinate system, the
// position inside its area of use, the altitude within bounds.
std::optional<std::string> fixedPointProblem(const FixedPoint& point);

// A fixed point beside the cave's others: a local origin and a point in a
// coordinate system cannot place one cave (the survey between them would be
// stretched to join two frames).
std::optional<std::string> fixedPointClash(const FixedPoint& point,
                                           std::span<const FixedPoint> others);

// A team member's name as every export can write it: Therion reads "/" as
// the break between given names and surname, and refuses a name with two.
std::optional<std::string> teamMemberProblem(std::string_view name);

}  // namespace quavin::cave
