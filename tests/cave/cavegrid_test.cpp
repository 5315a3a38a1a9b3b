// The printed map's grid far from the origin: where `east + spacing` is
// `east` again (beyond 2^53 mm), stepping from line to line never ends; the
// grid is counted instead, and a map still comes out.
#include <gtest/gtest.h>

#include "cavepdf.h"
#include "exportfixture.h"

namespace quavin::cave {
namespace {

TEST(CaveMapGrid, AMapFarFromTheOriginIsDrawnInBoundedTime) {
    for (const double east : {1e17, -1e17, 1e20}) {
        SCOPED_TRACE(east);
        CaveResult result;
        result.closedBySurvex = true;
        ResultStation a;
        a.name = "Entrance";
        a.position = {east, 5000000.0, 0.0};
        a.fixed = true;
        ResultStation b = a;
        b.name = "P01.1";
        b.position.north += 10.0;
        b.fixed = false;
        result.stations = {a, b};
        result.legs = {{0, 1, 11, 0}};
        const std::string pdf = caveMapPdf(test::joinedCave(), result, MapScale::OneTo500);
        EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
        EXPECT_LT(pdf.size(), 1000000u);
    }
}

}  // namespace
}  // namespace quavin::cave
