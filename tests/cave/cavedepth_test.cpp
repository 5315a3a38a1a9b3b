// How deep a station is, as the window and the station listing show it:
// below the surface at the entrance, or below a sump's water surface, whichever
// holds its part of the cave. Each cave is processed by cavern and, to show
// the case without Survex, by our own projection: both give the same depths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cavemodel.h"
#include "caveprocessor.h"
#include "exportfixture.h"
#include "survexengine.h"

namespace quavin::cave {
namespace {

using test::caveSection;
using test::leg;

FixedPoint fixAt(StationRef station, FixedPoint::Kind kind, double z) {
    FixedPoint point;
    point.station = station;
    point.kind = kind;
    point.z = z;
    return point;
}

Calibration offset(double depth) {
    Calibration c;
    c.declination = Calibration::Declination::Degrees;
    c.depthOffset = depth;
    return c;
}

// A sump dived from its water surface: the gauge read 10.5 m at the fixed
// station (the diver was already down the shaft), 0.5 m of it the trip's
// water-level offset, and 14.5 m at the end.
Section sump() {
    return caveSection(1, "S", 1, {leg(10.0, 0, 10.0, 11.5), leg(10.0, 900, 11.5, 14.0)}).section;
}

TEST(StationDepths, AreBelowTheWaterSurfaceOfTheSumpOrTheSurfaceAtTheEntrance) {
    struct Case {
        const char* what;
        Cave cave;
        std::map<std::string, double> depths;
    };
    std::vector<Case> cases;
    {
        Cave cave;
        cave.trips = {test::trip(1, 5, offset(0.5))};
        cave.sections = {caveSection(1, "S", 1, sump().shots)};
        cave.fixedPoints = {fixAt({1, 0}, FixedPoint::Kind::WaterSurface, 0.0)};
        cases.push_back({"a sump held at a station 10.5 m down",
                         cave,
                         {{"S.0", 10.5}, {"S.1", 12.0}, {"S.2", 14.5}}});
        cave.fixedPoints[0].z = 620.0;  // the water surface's altitude
        cases.push_back(
            {"the same sump at its altitude", cave, {{"S.0", 10.5}, {"S.1", 12.0}, {"S.2", 14.5}}});
    }
    {
        // A dry cave from a local entrance at 350 m going down 3 m then 8 m,
        // and, joined to nothing, the sump with its own water surface.
        Cave cave;
        cave.trips = {test::trip(1, 5, offset(0.5)), test::trip(2, 5, offset(0.0))};
        cave.sections = {caveSection(1, "S", 1, sump().shots),
                         caveSection(2, "D", 2, {leg(10.0, 0, 0.0, 3.0), leg(10.0, 0, 3.0, 8.0)})};
        cave.fixedPoints = {fixAt({2, 0}, FixedPoint::Kind::LocalOrigin, 350.0),
                            fixAt({1, 0}, FixedPoint::Kind::WaterSurface, 330.0)};
        cases.push_back({"an entrance and a sump apart",
                         cave,
                         {{"D.0", 0.0}, {"D.1", 3.0}, {"D.2", 8.0}, {"S.0", 10.5}, {"S.2", 14.5}}});
    }
    const bool haveCavern = std::system("cavern --version >/dev/null 2>&1") == 0;
    SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    for (const Case& c : cases) {
        for (const bool survex : {true, false}) {
            if (survex && !haveCavern) continue;
            SCOPED_TRACE(std::string(c.what) + (survex ? ", cavern" : ", own projection"));
            const CaveResult result =
                quavin::test::processWithSurvex(c.cave, survex ? SurvexTools{} : none);
            ASSERT_EQ(result.closedBySurvex, survex);
            const std::vector<double> depths = stationDepths(c.cave, result);
            ASSERT_EQ(depths.size(), result.stations.size());
            std::size_t checked = 0;
            for (std::size_t i = 0; i < result.stations.size(); ++i) {
                const auto want = c.depths.find(result.stations[i].name);
                if (want == c.depths.end()) continue;
                EXPECT_NEAR(depths[i], want->second, 0.005) << want->first;
                ++checked;
            }
            EXPECT_EQ(checked, c.depths.size());
        }
    }
}

}  // namespace
}  // namespace quavin::cave
