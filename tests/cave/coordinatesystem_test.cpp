#include "coordinatesystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quavin::cave;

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
