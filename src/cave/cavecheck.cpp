#include "cavecheck.h"

#include <cmath>
#include <cstdio>

#include "coordinatesystem.h"

namespace quavin::cave {
namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "the tape offset 20 m is beyond what an instrument is off (at most 10 m either way)"
std::optional<std::string> boundProblem(const char* what, double value, double bound,
                                        const char* unit, const char* beyond) {
    if (!std::isfinite(value)) return std::string(what) + " needs a number";
    if (std::abs(value) <= bound) return std::nullopt;
    return std::string(what) + ' ' + number(value) + ' ' + unit + " is " + beyond + " (at most " +
           number(bound) + ' ' + unit + " either way)";
}

bool georeferenced(const FixedPoint& point) {
    return point.epsg != 0;
}

}  // namespace

std::optional<std::string> epsgProblem(int epsg) {
    if (epsg <= 0 || !lookupEpsg(epsg)) {
        return "EPSG:" + std::to_string(epsg) + " is not a coordinate system PROJ knows";
    }
    return std::nullopt;
}

std::optional<std::string> calibrationProblem(const Calibration& c) {
    constexpr const char* kOff = "more than an instrument is off";
    if (c.declination == Calibration::Declination::Degrees) {
        if (auto p = boundProblem("The declination", c.declinationDegrees, kMaxDeclinationDegrees,
                                  "degrees", "not an angle between north and magnetic north")) {
            return p;
        }
    } else if (!std::isfinite(c.declinationDegrees)) {
        return "The declination needs a number";
    }
    if (auto p = boundProblem("The tape offset", c.tapeOffset, kMaxTapeOffsetMetres, "m", kOff)) {
        return p;
    }
    if (auto p = boundProblem("The compass offset", c.compassOffset, kMaxCompassOffsetDegrees,
                              "degrees", kOff)) {
        return p;
    }
    return boundProblem("The depth offset", c.depthOffset, kMaxDepthOffsetMetres, "m", kOff);
}

std::optional<std::string> fixedPointProblem(const FixedPoint& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        return "A fixed point needs numbers for its coordinates";
    }
    if (point.kind == FixedPoint::Kind::Coordinates && point.epsg == 0) {
        return "Coordinates need their coordinate system (an EPSG code, 32633 for UTM 33N)";
    }
    if (auto p = boundProblem("The altitude", point.z, kMaxAltitudeMetres, "m",
                              "beyond any cave on earth")) {
        return p;
    }
    if (!georeferenced(point)) {
        if (auto p = boundProblem("A local easting", point.x, kMaxLocalCoordinateMetres, "m",
                                  "farther than a local grid reaches")) {
            return p;
        }
        return boundProblem("A local northing", point.y, kMaxLocalCoordinateMetres, "m",
                            "farther than a local grid reaches");
    }
    if (auto p = epsgProblem(point.epsg)) return p;
    const CoordinateSystem system = *lookupEpsg(point.epsg);
    if (system.geographic && !validLatLon(point.y, point.x)) {
        return "Longitude " + number(point.x) + ", latitude " + number(point.y) +
               " is no place on earth (a longitude is within 180 degrees of 0, a latitude "
               "within 90)";
    }
    if (!insideAreaOfUse(system, point.x, point.y)) {
        return number(point.x) + ", " + number(point.y) +
               " is outside the area where EPSG:" + std::to_string(point.epsg) + " (" +
               system.name + ") is used" +
               (system.areaName.empty() ? std::string() : ": " + system.areaName);
    }
    return std::nullopt;
}

std::optional<std::string> fixedPointClash(const FixedPoint& point,
                                           std::span<const FixedPoint> others) {
    for (const FixedPoint& other : others) {
        if (georeferenced(point) == georeferenced(other)) continue;
        const int epsg = georeferenced(point) ? point.epsg : other.epsg;
        return std::string(
                   "A cave is placed either in a coordinate system or on a local grid, "
                   "not both: ") +
               (georeferenced(point)
                    ? "the cave has a local fixed point already; fix this station in the local "
                      "grid, or remove the local point first (the cave page's list of joins and "
                      "fixed points removes it; a sump's water surface can be fixed with its "
                      "coordinates)"
                    : "the cave is fixed in EPSG:" + std::to_string(epsg) +
                          " already; give this station its coordinates there (--epsg " +
                          std::to_string(epsg) + " --at X,Y,Z)");
    }
    return std::nullopt;
}

std::optional<std::string> teamMemberProblem(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        return "A team member's name cannot hold \"/\": Therion reads it as the break between "
               "given names and surname (\"" +
               std::string(name) + "\")";
    }
    return std::nullopt;
}

}  // namespace quavin::cave
