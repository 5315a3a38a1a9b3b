/*
 * Checks the coordinate-system functions against known values and round trips: EPSG codes parsed
 * from text, named systems with their area of use, conversions between systems and
 * latitude/longitude, grid convergence, search by the words of a name, and the UTM zone of a
 * place. Each test calls the free functions directly, so conversion and convergence results are
 * checked both against each other and against plain geometry.
 */
#include "coordinatesystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quavin::cave;

// The large inputs are codes plus 2^32: 4294999929 is 4294967296 + 32633 and 4294967297 is
// 4294967296 + 1, so a 32-bit wrap would turn them into valid codes. 2147483647 is the largest int
// and is accepted; one more is rejected, as are signs, zero, empty text and inner spaces.
TEST(CoordinateSystemTest, EpsgCodesAreParsedWithoutWrapAround) {
    struct Case {
        const char* text;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"32633", 32633},
        {"EPSG:32633", 32633},
        {"epsg:4326", 4326},
        {"4294999929", std::nullopt},
        {"4294967297", std::nullopt},
        {"-4326", std::nullopt},
        {"+4326", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"43 26", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseEpsgCode(c.text), c.code) << c.text;
}

// Zone 33N spans 12 to 18 degrees east, so these are the bounds of its area of use; both unknown
// codes give no entry.
TEST(CoordinateSystemTest, KnownCodesAreNamedAndUnknownOnesAreNot) {
    const auto utm = lookupEpsg(32633);
    ASSERT_TRUE(utm);
    EXPECT_EQ(utm->name, "WGS 84 / UTM zone 33N");
    EXPECT_FALSE(utm->geographic);
    EXPECT_DOUBLE_EQ(utm->west, 12.0);
    EXPECT_DOUBLE_EQ(utm->east, 18.0);
    EXPECT_TRUE(lookupEpsg(4326)->geographic);
    EXPECT_FALSE(lookupEpsg(99999));
    EXPECT_FALSE(lookupEpsg(999999));
}

// The round trip must come back within 1e-9 degrees. insideAreaOfUse rejects a huge easting and a
// NaN, and a point far outside the zone either fails to convert or falls outside the area.
TEST(CoordinateSystemTest, ConvertsBothWaysAndKnowsTheAreaOfUse) {
    // 16 E 45 N in UTM 33N, one degree east of the central meridian.
    const auto en = fromLatLon(32633, {45.0, 16.0});
    ASSERT_TRUE(en);
    const auto back = toLatLon(32633, en->first, en->second);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->latitude, 45.0, 1e-9);
    EXPECT_NEAR(back->longitude, 16.0, 1e-9);
    const auto utm = *lookupEpsg(32633);
    EXPECT_TRUE(insideAreaOfUse(utm, en->first, en->second));
    EXPECT_FALSE(insideAreaOfUse(utm, 1e20, 5e6));
    EXPECT_FALSE(insideAreaOfUse(utm, NAN, 5e6));
    const auto far = fromLatLon(32633, {45.0, 100.0});  // half a world east of the zone
    EXPECT_TRUE(!far || !insideAreaOfUse(utm, far->first, far->second));
}

// The sign follows the side of the central meridian, 15 E for zone 33. One degree east at 45 N
// gives about 1 * sin(45) = 0.7071. A geographic system gives exactly 0, and an unknown code gives
// nothing.
TEST(CoordinateSystemTest, GridConvergenceFollowsTheCentralMeridian) {
    // gamma = (lon - lon0) sin(lat) to first order: +0.707 degrees 1 E of 15 E at 45 N.
    const auto east = fromLatLon(32633, {45.0, 16.0});
    const auto west = fromLatLon(32633, {45.0, 14.0});
    const auto centre = fromLatLon(32633, {45.0, 15.0});
    EXPECT_NEAR(*gridConvergenceDegrees(32633, east->first, east->second), 0.7071, 0.001);
    EXPECT_NEAR(*gridConvergenceDegrees(32633, west->first, west->second), -0.7071, 0.001);
    EXPECT_NEAR(*gridConvergenceDegrees(32633, centre->first, centre->second), 0.0, 1e-9);
    EXPECT_EQ(gridConvergenceDegrees(4326, 16.0, 45.0), 0.0);
    EXPECT_FALSE(gridConvergenceDegrees(99999, 0, 0));
}

// The optional second argument caps the number of results, here at 5.
TEST(CoordinateSystemTest, SearchFindsSystemsByTheWordsOfTheirName) {
    const auto utm = searchCoordinateSystems("UTM 33N");
    ASSERT_FALSE(utm.empty());
    bool wgs = false;
    for (const auto& s : utm) wgs = wgs || s.epsg == 32633;
    EXPECT_TRUE(wgs);
    const auto byCode = searchCoordinateSystems("EPSG:4326");
    ASSERT_FALSE(byCode.empty());
    EXPECT_EQ(byCode.front().epsg, 4326);
    EXPECT_TRUE(searchCoordinateSystems("no such system at all").empty());
    EXPECT_LE(searchCoordinateSystems("WGS 84", 5).size(), 5u);
}

// The convergence from PROJ's own transformation, whatever the axis order:
// Poland's EPSG:2180 and EPSG:2176 run northing first, where PROJ's
// map-projection factors give nothing useful; elsewhere the two agree.
TEST(CoordinateSystemTest, GridConvergenceIsRightWhateverTheAxisOrder) {
    // known is checked to 0.002 degrees; factorsWork marks systems where PROJ's factor-based
    // convergence must agree with ours to 1e-4.
    struct Case {
        const char* name;
        int epsg;
        double latitude, longitude;
        std::optional<double> known;  // degrees, where written down independently
        bool factorsWork;
    };
    const Case cases[] = {
        // PROJ's convergence there, as `projinfo`/`cs2cs` give it.
        {"EPSG:2180 at 14.25E 53.43N", 2180, 53.43, 14.25, -3.818, false},
        {"EPSG:2176 west of its meridian", 2176, 51.0, 14.3, std::nullopt, false},
        {"UTM 33N", 32633, 47.25, 13.8, std::nullopt, true},
        {"British National Grid", 27700, 54.5, -3.0, std::nullopt, true},
        {"UTM 55S near its edge", 32755, -35.3, 149.8, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grid = fromLatLon(c.epsg, {c.latitude, c.longitude});
        ASSERT_TRUE(grid);
        const auto ours = gridConvergenceDegrees(c.epsg, grid->first, grid->second);
        ASSERT_TRUE(ours);
        if (c.known) {
            EXPECT_NEAR(*ours, *c.known, 0.002);
        }
        if (c.factorsWork) {
            const auto factors = projFactorsConvergenceDegrees(c.epsg, grid->first, grid->second);
            ASSERT_TRUE(factors);
            EXPECT_NEAR(*ours, *factors, 1e-4);
        }
        // The meridian through the place, projected, runs at minus it.
        const auto north = fromLatLon(c.epsg, {c.latitude + 0.01, c.longitude});
        const double bearing =
            std::atan2(north->first - grid->first, north->second - grid->second) * 180.0 / M_PI;
        EXPECT_NEAR(*ours, -bearing, 0.001);
    }
    // EPSG:2176's central meridian is 15 E: west of it, north of the
    // equator, the convergence is negative, about -0.7 * sin(51).
    const auto west = fromLatLon(2176, {51.0, 14.3});
    // That is about -0.7 * 0.777, roughly -0.544, checked to 0.01.
    EXPECT_NEAR(*gridConvergenceDegrees(2176, west->first, west->second),
                -0.7 * std::sin(51.0 * M_PI / 180.0), 0.01);
}

// A zone is normally floor((lon + 180) / 6) + 1, for example 13.8 E gives floor(32.3) + 1 = 33,
// and 326xx marks north while 327xx marks south. 60 N 5 E would give 31 but expects 32632.
// Longitude 180 maps to zone 60, and any invalid input maps to 0.
TEST(CoordinateSystemTest, LatitudeAndLongitudeGoToTheirUtmZoneAndStayInRange) {
    const struct {
        double latitude, longitude;
        int zone;
    } zones[] = {
        {47.25, 13.8, 32633}, {-35.3, 149.8, 32755}, {60.0, 5.0, 32632},  // south-west Norway
        {78.0, 15.0, 32633},  {0.0, -180.0, 32601},  {0.0, 180.0, 32660},
        {91.0, 0.0, 0},       {0.0, 181.0, 0},       {NAN, 0.0, 0},
    };
    for (const auto& z : zones) {
        EXPECT_EQ(utmZoneEpsg({z.latitude, z.longitude}), z.zone)
            << z.latitude << " " << z.longitude;
    }
    // Both bounds are inclusive: exactly -90 and -180 are valid.
    EXPECT_FALSE(validLatLon(0.0, 181.0));
    EXPECT_FALSE(validLatLon(-90.5, 0.0));
    EXPECT_TRUE(validLatLon(-90.0, -180.0));
    EXPECT_FALSE(toLatLon(4326, 181.0, 45.0)) << "a longitude of 181";
    // One system into another and into WGS 84, both ways.
    const auto utm = fromLatLon(32633, {47.25, 13.8});
    // Each conversion is undone by the reverse one within 1 mm, and toWgs84 recovers the starting
    // latitude and longitude to 1e-6 degrees. A conversion to an unknown system fails.
    const auto austria = convertPosition(32633, 31255, utm->first, utm->second);
    ASSERT_TRUE(austria);
    const auto back = convertPosition(31255, 32633, austria->first, austria->second);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->first, utm->first, 0.001);
    EXPECT_NEAR(back->second, utm->second, 0.001);
    const auto wgs = toWgs84(31255, austria->first, austria->second);
    ASSERT_TRUE(wgs);
    EXPECT_NEAR(wgs->latitude, 47.25, 1e-6);
    EXPECT_NEAR(wgs->longitude, 13.8, 1e-6);
    EXPECT_FALSE(convertPosition(32633, 99999, 0, 0));
}
