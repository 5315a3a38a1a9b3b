// Coordinate systems by EPSG code, from PROJ's database: what a code names,
// where it may be used, conversions to and from latitude/longitude, and the
// grid convergence at a point (the angle between true north and the grid's
// north there). Pure functions; each thread uses its own PROJ context.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quavin::cave {

struct CoordinateSystem {
    int epsg = 0;
    std::string name;         // "WGS 84 / UTM zone 33N"
    bool geographic = false;  // latitude/longitude in degrees (x longitude, y latitude)
    // Area of use, in degrees of longitude/latitude (west may exceed east
    // where the area crosses the antimeridian).
    double west = -180.0;
    double south = -90.0;
    double east = 180.0;
    double north = 90.0;
    std::string areaName;
};

// "32633", "EPSG:32633" or "epsg:32633": the code, when it is a whole number
// from 1 to 2^31 - 1 written without sign or wrap-around; nullopt otherwise.
std::optional<int> parseEpsgCode(std::string_view text);

// The coordinate system PROJ knows under this EPSG code (a CRS), or nullopt.
std::optional<CoordinateSystem> lookupEpsg(int code);

// Coordinate systems whose name contains every word of `text` (case
// ignored), e.g. "UTM 33N" or "WGS 84"; at most `limit`, projected and
// geographic systems only, in the database's order.
std::vector<CoordinateSystem> searchCoordinateSystems(std::string_view text, size_t limit = 50);

struct LatLon {
    double latitude = 0.0;   // degrees north
    double longitude = 0.0;  // degrees east
};

// x/y in `epsg` (easting/northing, or longitude/latitude for a geographic
// system) to latitude/longitude on the system's own datum, and back.
std::optional<LatLon> toLatLon(int epsg, double x, double y);
std::optional<std::pair<double, double>> fromLatLon(int epsg, const LatLon& position);

// Whether x/y in `epsg` lies in the system's area of use (with a margin of
// `marginDegrees` around it).
bool insideAreaOfUse(const CoordinateSystem& system, double x, double y,
                     double marginDegrees = 1.0);

// The grid convergence at x/y in `epsg`, in degrees: the angle from true
// north to the grid's north, positive clockwise, so that a grid bearing is
// the true bearing minus it (positive east of a UTM zone's central meridian
// in the northern hemisphere). Worked out from PROJ's own transformation (a
// point a few metres north of this one, projected), so it holds whatever the
// system's axis order. 0 for a geographic system; nullopt when PROJ cannot
// compute it.
std::optional<double> gridConvergenceDegrees(int epsg, double x, double y);

// The same angle as PROJ's map-projection factors give it (nullopt where
// they do not work). Only a check on gridConvergenceDegrees: PROJ's factors
// are wrong in systems whose axes run northing first.
std::optional<double> projFactorsConvergenceDegrees(int epsg, double x, double y);

// Latitude within [-90, 90] and longitude within [-180, 180], both finite.
bool validLatLon(double latitude, double longitude);

// The WGS 84 UTM zone that holds a place: EPSG 326zz north of the equator,
// 327zz south (Norway's and Svalbard's exceptions included); 0 for a place
// that is not valid.
int utmZoneEpsg(const LatLon& position);

// x/y in `fromEpsg` converted into `toEpsg` by PROJ (easting before
// northing, longitude before latitude, whatever each system's axis order),
// through the best datum transformation PROJ has; nullopt when PROJ cannot.
std::optional<std::pair<double, double>> convertPosition(int fromEpsg, int toEpsg, double x,
                                                         double y);

// x/y in `epsg` as WGS 84 latitude/longitude (EPSG:4326), for the formats
// that take nothing else (KML, GeoJSON); nullopt when PROJ cannot.
std::optional<LatLon> toWgs84(int epsg, double x, double y);

}  // namespace quavin::cave
