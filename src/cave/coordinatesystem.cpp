/*
 * Looks up EPSG coordinate systems in PROJ's database and converts positions between them and
 * latitude/longitude. Every PROJ object comes from one silent context per thread and is held in a
 * PjPtr that destroys it. Each call builds its CRS and transformation again from the code, so
 * calls share nothing but that context. Transformations are normalized so that x is easting or
 * longitude and y is northing or latitude, whatever the system's axis order. An unknown code, a
 * non-finite input or result, or a latitude beyond 90 degrees gives nullopt (or false, or 0), not
 * an exception.
 */
#include "coordinatesystem.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace quavin::cave {
namespace {

// Degrees to radians; dividing by it turns radians back into degrees.
constexpr double kRadians = 3.14159265358979323846 / 180.0;

// One PROJ context per thread, silent (a code it does not know is our
// answer to give, not a line on stderr).
PJ_CONTEXT* context() {
    // The context is created in the member initializer, so the constructor body can already set
    // its log level; the destructor frees it when the thread ends.
    struct Context {
        PJ_CONTEXT* ctx = proj_context_create();
        Context() { proj_log_level(ctx, PJ_LOG_NONE); }
        ~Context() { proj_context_destroy(ctx); }
    };
    thread_local Context c;
    return c.ctx;
}

struct PjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

// Zero and negative codes return an empty pointer without querying the database, so callers only
// need to test for null.
PjPtr createCrs(int code) {
    if (code <= 0) return {};
    const std::string text = std::to_string(code);
    return PjPtr{
        proj_create_from_database(context(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr)};
}

bool isGeographic(PJ* crs) {
    const PJ_TYPE type = proj_get_type(crs);
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

CoordinateSystem describe(int code, PJ* crs) {
    CoordinateSystem system;
    system.epsg = code;
    // PROJ may give no name; the field then stays empty.
    if (const char* name = proj_get_name(crs)) system.name = name;
    system.geographic = isGeographic(crs);
    double w = 0, s = 0, e = 0, n = 0;
    const char* areaName = nullptr;
    // A west of -1000 or below is not stored, so the system keeps the whole-world default bounds
    // and no area name.
    if (proj_get_area_of_use(context(), crs, &w, &s, &e, &n, &areaName) && w > -1000) {
        system.west = w;
        system.south = s;
        system.east = e;
        system.north = n;
        if (areaName) system.areaName = areaName;
    }
    return system;
}

// x/y in the system (easting/northing or longitude/latitude) to its own
// datum's longitude/latitude, both ways.
PjPtr toGeographic(PJ* crs) {
    PjPtr geodetic{proj_crs_get_geodetic_crs(context(), crs)};
    if (!geodetic) return {};
    PjPtr raw{proj_create_crs_to_crs_from_pj(context(), crs, geodetic.get(), nullptr, nullptr)};
    if (!raw) return {};
    // Normalizing puts longitude before latitude and easting before northing, which is why callers
    // read out.xy.x as longitude.
    return PjPtr{proj_normalize_for_visualization(context(), raw.get())};
}

bool finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<int> parseEpsgCode(std::string_view text) {
    // "EPSG:32633" becomes "32633"; a bare "epsg:" is too short to strip and then fails the digit
    // check.
    if (text.size() > 5 && lower(text.substr(0, 5)) == "epsg:") text.remove_prefix(5);
    // More than ten digits cannot fit in an int; a ten-digit value still reaches the range check
    // below, e.g. 9999999999 is rejected there.
    if (text.empty() || text.size() > 10) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1 || value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<CoordinateSystem> lookupEpsg(int code) {
    PjPtr crs = createCrs(code);
    if (!crs) return std::nullopt;
    return describe(code, crs.get());
}

std::vector<CoordinateSystem> searchCoordinateSystems(std::string_view text, size_t limit) {
    std::vector<std::string> words;
    {
        // Splits on whitespace into lower-case words: "UTM 33N" gives "utm" and "33n".
        const std::string all = lower(text);
        size_t i = 0;
        while (i < all.size()) {
            while (i < all.size() && std::isspace(static_cast<unsigned char>(all[i]))) ++i;
            size_t j = i;
            while (j < all.size() && !std::isspace(static_cast<unsigned char>(all[j]))) ++j;
            if (j > i) words.push_back(all.substr(i, j - i));
            i = j;
        }
    }
    std::vector<CoordinateSystem> found;
    if (words.empty() || limit == 0) return found;
    // Text that is itself a code is looked up first, so that system leads the results and counts
    // toward the limit.
    if (const auto code = parseEpsgCode(text)) {
        if (auto system = lookupEpsg(*code)) found.push_back(*system);
    }
    PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
    const PJ_TYPE types[] = {PJ_TYPE_PROJECTED_CRS, PJ_TYPE_GEOGRAPHIC_2D_CRS};
    // The types array is local but is only read by the listing call below, before it goes out of
    // scope.
    params->types = types;
    params->typesCount = 2;
    int count = 0;
    PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(context(), "EPSG", params, &count);
    for (int i = 0; i < count && found.size() < limit; ++i) {
        const PROJ_CRS_INFO* info = list[i];
        if (info->deprecated || !info->name || !info->code) continue;
        const std::string name = lower(info->name);
        const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return name.find(w) != std::string::npos;
        });
        if (!all) continue;
        const auto code = parseEpsgCode(info->code);
        // Skips a listed system with the same code as the first result, so a direct hit is not
        // listed twice.
        if (!code || (!found.empty() && found.front().epsg == *code)) continue;
        CoordinateSystem system;
        system.epsg = *code;
        system.name = info->name;
        // The listing holds only projected and 2D geographic systems, so anything not projected is
        // geographic.
        system.geographic = info->type != PJ_TYPE_PROJECTED_CRS;
        if (info->bbox_valid) {
            system.west = info->west_lon_degree;
            system.south = info->south_lat_degree;
            system.east = info->east_lon_degree;
            system.north = info->north_lat_degree;
        }
        if (info->area_name) system.areaName = info->area_name;
        found.push_back(std::move(system));
    }
    proj_crs_info_list_destroy(list);
    proj_get_crs_list_parameters_destroy(params);
    return found;
}

std::optional<LatLon> toLatLon(int epsg, double x, double y) {
    if (!finite(x, y)) return std::nullopt;
    PjPtr crs = createCrs(epsg);
    if (!crs) return std::nullopt;
    // In a geographic system x already is longitude and y latitude, so no transformation is built.
    if (isGeographic(crs.get())) {
        if (!validLatLon(y, x)) return std::nullopt;
        return LatLon{y, x};
    }
    PjPtr transform = toGeographic(crs.get());
    if (!transform) return std::nullopt;
    const PJ_COORD out = proj_trans(transform.get(), PJ_FWD, proj_coord(x, y, 0, 0));
    if (!finite(out.xy.x, out.xy.y) || out.xy.x == HUGE_VAL) return std::nullopt;
    // The inverse of a projection can yield a latitude past a pole; such a point is rejected.
    if (std::abs(out.xy.y) > 90.0) return std::nullopt;
    return LatLon{out.xy.y, out.xy.x};
}

std::optional<std::pair<double, double>> fromLatLon(int epsg, const LatLon& position) {
    if (!finite(position.latitude, position.longitude) || std::abs(position.latitude) > 90.0)
        return std::nullopt;
    PjPtr crs = createCrs(epsg);
    if (!crs) return std::nullopt;
    if (isGeographic(crs.get())) return std::pair{position.longitude, position.latitude};
    PjPtr transform = toGeographic(crs.get());
    if (!transform) return std::nullopt;
    // The inverse direction takes longitude/latitude back to the system's easting/northing.
    const PJ_COORD out = proj_trans(transform.get(), PJ_INV,
                                    proj_coord(position.longitude, position.latitude, 0, 0));
    if (!finite(out.xy.x, out.xy.y) || out.xy.x == HUGE_VAL) return std::nullopt;
    return std::pair{out.xy.x, out.xy.y};
}

bool insideAreaOfUse(const CoordinateSystem& system, double x, double y, double marginDegrees) {
    const auto position = toLatLon(system.epsg, x, y);
    if (!position) return false;
    const double lat = position->latitude;
    double lon = position->longitude;
    if (lat < system.south - marginDegrees || lat > system.north + marginDegrees) return false;
    // A normal area needs the longitude inside both bounds. An area with west above east wraps:
    // with west 170 and east -170, longitude 175 passes the first test below and -175 passes the
    // second.
    if (system.west <= system.east)
        return lon >= system.west - marginDegrees && lon <= system.east + marginDegrees;
    // The area crosses the antimeridian.
    return lon >= system.west - marginDegrees || lon <= system.east + marginDegrees;
}

std::optional<double> gridConvergenceDegrees(int epsg, double x, double y) {
    PjPtr crs = createCrs(epsg);
    if (!crs) return std::nullopt;
    // Geographic grids are aligned with meridians, so their convergence is zero.
    if (isGeographic(crs.get())) return 0.0;
    const auto position = toLatLon(epsg, x, y);
    if (!position) return std::nullopt;
    // A step of 1e-4 degrees (11 m) north and south: the grid's bearing of
    // the meridian there is minus the convergence.
    constexpr double kStep = 1e-4;
    const auto north = fromLatLon(epsg, {position->latitude + kStep, position->longitude});
    const auto south = fromLatLon(epsg, {position->latitude - kStep, position->longitude});
    if (!north || !south) return std::nullopt;
    // The grid direction of the meridian through the point, taken over 2e-4 degrees of latitude.
    const double dEast = north->first - south->first;
    const double dNorth = north->second - south->second;
    if (!finite(dEast, dNorth) || (dEast == 0.0 && dNorth == 0.0)) return std::nullopt;
    // atan2(dEast, dNorth) is the grid bearing of true north; the convergence is its negative.
    // With dEast 0.1 and dNorth 22.2, the bearing is about 0.26 degrees and the result about
    // -0.26.
    const double degrees = -std::atan2(dEast, dNorth) / kRadians;
    if (!std::isfinite(degrees)) return std::nullopt;
    return degrees;
}

std::optional<double> projFactorsConvergenceDegrees(int epsg, double x, double y) {
    PjPtr crs = createCrs(epsg);
    if (!crs) return std::nullopt;
    if (isGeographic(crs.get())) return 0.0;
    const auto position = toLatLon(epsg, x, y);
    if (!position) return std::nullopt;
    // proj_factors takes geodetic longitude and latitude in radians.
    const PJ_COORD lp =
        proj_coord(position->longitude * kRadians, position->latitude * kRadians, 0, 0);
    // The error number is cleared before the call so only this call's failure is seen, and cleared
    // again after a failure so it does not carry over to later calls on the object.
    proj_errno_reset(crs.get());
    const PJ_FACTORS factors = proj_factors(crs.get(), lp);
    if (proj_errno(crs.get()) != 0) {
        proj_errno_reset(crs.get());
        return std::nullopt;
    }
    const double degrees = factors.meridian_convergence / kRadians;
    if (!std::isfinite(degrees)) return std::nullopt;
    return degrees;
}

bool validLatLon(double latitude, double longitude) {
    return finite(latitude, longitude) && std::abs(latitude) <= 90.0 &&
           std::abs(longitude) <= 180.0;
}

int utmZoneEpsg(const LatLon& position) {
    if (!validLatLon(position.latitude, position.longitude)) return 0;
    const double lat = position.latitude;
    const double lon = position.longitude;
    // Zones are 6 degrees wide from 180 west: longitude 15 gives floor(195 / 6) + 1 = 33.
    // Longitude 180 would give 61, so it is clamped to 60.
    int zone = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
    if (zone > 60) zone = 60;
    // South-west Norway is in zone 32; Svalbard's zones are 31, 33, 35 and 37.
    if (lat >= 56.0 && lat < 64.0 && lon >= 3.0 && lon < 12.0) zone = 32;
    // Between 72 and 84 north, each of the four longitude bands below gets its own zone;
    // longitudes outside them keep the zone computed above.
    if (lat >= 72.0 && lat < 84.0) {
        if (lon >= 0.0 && lon < 9.0)
            zone = 31;
        else if (lon >= 9.0 && lon < 21.0)
            zone = 33;
        else if (lon >= 21.0 && lon < 33.0)
            zone = 35;
        else if (lon >= 33.0 && lon < 42.0)
            zone = 37;
    }
    // Zone 33 north of the equator becomes 32633, and 32733 south of it.
    return (lat >= 0.0 ? 32600 : 32700) + zone;
}

namespace {

// From one system to another, easting/longitude first in both.
PjPtr transformBetween(int fromEpsg, int toEpsg) {
    // Both systems are built from their codes; an unknown code on either side means no
    // transformation.
    PjPtr from = createCrs(fromEpsg);
    PjPtr to = createCrs(toEpsg);
    if (!from || !to) return {};
    PjPtr raw{proj_create_crs_to_crs_from_pj(context(), from.get(), to.get(), nullptr, nullptr)};
    if (!raw) return {};
    return PjPtr{proj_normalize_for_visualization(context(), raw.get())};
}

}  // namespace

std::optional<std::pair<double, double>> convertPosition(int fromEpsg, int toEpsg, double x,
                                                         double y) {
    if (!finite(x, y)) return std::nullopt;
    if (fromEpsg == toEpsg) {
        // With equal codes the position comes back unchanged, but only for a code PROJ knows.
        if (!lookupEpsg(fromEpsg)) return std::nullopt;
        return std::pair{x, y};
    }
    PjPtr transform = transformBetween(fromEpsg, toEpsg);
    if (!transform) return std::nullopt;
    // The error number is cleared first, so a failure left from an earlier use cannot be read as
    // this call's.
    proj_errno_reset(transform.get());
    const PJ_COORD out = proj_trans(transform.get(), PJ_FWD, proj_coord(x, y, 0, 0));
    if (proj_errno(transform.get()) != 0 || !finite(out.xy.x, out.xy.y) || out.xy.x == HUGE_VAL) {
        return std::nullopt;
    }
    return std::pair{out.xy.x, out.xy.y};
}

std::optional<LatLon> toWgs84(int epsg, double x, double y) {
    // The normalized transformation puts longitude first, so second is latitude.
    const auto lonLat = convertPosition(epsg, 4326, x, y);
    if (!lonLat || !validLatLon(lonLat->second, lonLat->first)) return std::nullopt;
    return LatLon{lonLat->second, lonLat->first};
}

}  // namespace quavin::cave
