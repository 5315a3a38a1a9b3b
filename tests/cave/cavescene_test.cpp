// The cave in 3-D as pure geometry and colours (the tubes' cross-sections,
// the gaps, the legends), the measure between two stations, and the exports
// read back by other readers: the glTF by tinygltf, the KML and GeoJSON
// coordinates against PROJ's own conversion of the stations.
#include "cavescene.h"

#include <gtest/gtest.h>
#include <proj.h>
#include <tiny_gltf.h>

#include <cmath>
#include <regex>
#include <set>

#include "cavegeoexport.h"
#include "caveprocessor.h"
#include "exportfixture.h"

namespace quavin::cave {
namespace {

using quavin::test::walled;

struct Placed {
    Cave cave;
    CaveResult result;
};

// One section "P07" of `shots`, its stations placed at `positions`.
Placed placed(std::vector<Shot> shots, std::vector<Position> positions) {
    Placed p;
    p.cave.sections.push_back(test::caveSection(7, "P07", 1, std::move(shots)));
    for (std::size_t k = 0; k < positions.size(); ++k) {
        ResultStation s;
        s.name = "P07." + std::to_string(k);
        s.refs = {StationRef{7, static_cast<int>(k)}};
        s.position = positions[k];
        p.result.stations.push_back(s);
    }
    for (std::size_t k = 0; k + 1 < positions.size(); ++k)
        p.result.legs.push_back(ResultLeg{k, k + 1, 7, static_cast<int>(k), std::nullopt});
    return p;
}

// The ring of tube vertices of station `station` (kTubeSides of them, in order).
std::vector<std::array<float, 3>> ring(const CaveScene& scene, std::size_t station) {
    std::vector<std::array<float, 3>> out;
    for (std::size_t v = 0; v < scene.tubeStation.size(); ++v) {
        if (scene.tubeStation[v] != station) continue;
        out.push_back({scene.tubePositions[3 * v], scene.tubePositions[3 * v + 1],
                       scene.tubePositions[3 * v + 2]});
    }
    return out;
}

TEST(CaveScene, TubesAreAsWideAsLeftPlusRightAcrossThePassageAndAsHighAsUpPlusDown) {
    // North 10 m, then east 10 m, 20 m below the first station's origin.
    const Placed p = placed(
        {walled(10, 0, 1, 2, 0.5, 1.5), walled(10, 900, 1, 2, 0.5, 1.5), walled(0, 0, 3, 3, 1, 1)},
        {{100, 200, -20}, {100, 210, -20}, {110, 210, -20}, {110, 210, -20}});
    const CaveScene scene = buildCaveScene(p.cave, p.result);
    EXPECT_EQ(scene.legCount(), 3u);
    EXPECT_EQ(scene.origin, (Position{100, 200, -20}));
    // Station 0 heads north: the ring runs right (east 2 m) and left (west 1 m).
    const auto first = ring(scene, 0);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kTubeSides));
    double west = 1e9, east = -1e9, low = 1e9, high = -1e9;
    for (const auto& v : first) {
        west = std::min<double>(west, v[0]);
        east = std::max<double>(east, v[0]);
        low = std::min<double>(low, v[2]);
        high = std::max<double>(high, v[2]);
        EXPECT_NEAR(v[1], 0.0, 1e-5);  // across the passage, not along it
    }
    EXPECT_NEAR(west, -1.0, 1e-5);
    EXPECT_NEAR(east, 2.0, 1e-5);
    EXPECT_NEAR(high, 0.5, 1e-5);
    EXPECT_NEAR(low, -1.5, 1e-5);
    // At the bend the ring lies on the bisector (north-east), as the map's walls do.
    const auto bend = ring(scene, 1);
    const double d = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(bend[0][0], 2 * d, 1e-5);  // right: south-east of the station
    EXPECT_NEAR(bend[0][1], 10 - 2 * d, 1e-5);
    // One tube of three rings: 2 * kTubeSides triangles between each pair.
    EXPECT_EQ(scene.tubeTriangles.size(), 3u * 2 * 2 * kTubeSides);
    for (std::size_t i = 0; i < scene.tubeNormals.size(); i += 3) {
        EXPECT_NEAR(
            std::hypot(scene.tubeNormals[i], scene.tubeNormals[i + 1], scene.tubeNormals[i + 2]),
            1.0, 1e-4);
    }
}

TEST(CaveScene, AStationWithoutPassageBreaksTheTube) {
    const Placed p = placed({walled(10, 0, 1, 1, 1, 1), walled(10, 0, 0, 0, 0, 0),
                             walled(10, 0, 1, 1, 1, 1), walled(10, 0, 2, 2, 2, 2)},
                            {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}, {0, 30, 0}, {0, 40, 0}});
    const CaveScene scene = buildCaveScene(p.cave, p.result);
    // Station 0 alone (a disc), nothing at station 1, a tube from 2 to 3.
    EXPECT_EQ(ring(scene, 0).size(), static_cast<std::size_t>(kTubeSides));
    EXPECT_TRUE(ring(scene, 1).empty());
    EXPECT_EQ(scene.tubeTriangles.size(), 3u * ((kTubeSides - 2) + 2 * kTubeSides));
    for (const std::uint32_t v : scene.tubeTriangles) {
        EXPECT_NE(scene.tubeStation[v], 1u);
    }
}

TEST(CaveScene, ColoursFollowTheirLegends) {
    Cave cave = test::joinedCave();
    const CaveResult result = processCave(cave);
    ASSERT_FALSE(result.stations.empty());
    const CaveScene scene = buildCaveScene(cave, result);
    SceneColourInput input;
    for (std::size_t s = 0; s < result.stations.size(); ++s)
        input.stationDepths.push_back(-result.stations[s].position.up);

    // Depth: the shallowest station takes the legend's first colour, the deepest its last.
    const SceneColours depth = colourCaveScene(cave, scene, SceneColouring::Depth, input);
    ASSERT_TRUE(depth.continuous);
    const auto [lo, hi] =
        std::minmax_element(input.stationDepths.begin(), input.stationDepths.end());
    EXPECT_DOUBLE_EQ(depth.legend.front().value, *lo);
    EXPECT_DOUBLE_EQ(depth.legend.back().value, *hi);
    for (std::size_t v = 0; v < scene.lineStation.size(); ++v) {
        const double d = input.stationDepths[scene.lineStation[v]];
        if (d == *lo) {
            EXPECT_EQ(depth.line[v], depth.legend.front().colour);
        }
        if (d == *hi) {
            EXPECT_EQ(depth.line[v], depth.legend.back().colour);
        }
    }

    // Section: the map's colour of each leg's section.
    const SceneColours sections = colourCaveScene(cave, scene, SceneColouring::Section, input);
    for (std::size_t leg = 0; leg < result.legs.size(); ++leg) {
        const std::size_t index = scene.legSection[leg];
        EXPECT_EQ(scene.sections[index], result.legs[leg].sectionId);
        EXPECT_EQ(sections.line[2 * leg], sectionColour(index));
    }
    ASSERT_EQ(sections.legend.size(), scene.sections.size());
    EXPECT_EQ(sections.legend[0].label, "P01");

    // Date: trip 1 (2023-06-05) is the oldest, trip 2 (06-06) the newest.
    const SceneColours dates = colourCaveScene(cave, scene, SceneColouring::Date, input);
    EXPECT_EQ(dates.legend.front().label, "2023-06-05");
    EXPECT_EQ(dates.legend.back().label, "2023-06-06");
    for (std::size_t leg = 0; leg < result.legs.size(); ++leg) {
        const int64_t trip = cave.sections[scene.legSection[leg]].tripId;
        EXPECT_EQ(dates.line[2 * leg], trip == 1 ? dateRampColour(0) : dateRampColour(1));
    }

    // Loop error: the bad loop's legs red, the suspected ones orange, the rest grey.
    input.badLoopLegs = {0, 1};
    input.suspectedLegs = {1};
    const SceneColours loops = colourCaveScene(cave, scene, SceneColouring::LoopError, input);
    EXPECT_EQ(loops.line[0], kBadLoopColour);
    EXPECT_EQ(loops.line[3], kSuspectedLegColour);
    EXPECT_EQ(loops.line[4], kQuietLegColour);
}

TEST(CaveScene, MeasureGivesStraightHorizontalVerticalAndBearing) {
    struct Case {
        Position a, b;
        double straight, horizontal, vertical, bearing;
    };
    const Case cases[] = {
        {{0, 0, 0}, {3, 4, 12}, 13, 5, 12, std::atan2(3, 4) * 180 / M_PI},
        {{10, 10, -5}, {10, 0, -5}, 10, 10, 0, 180},
        {{0, 0, 0}, {-1, 0, -1}, std::sqrt(2.0), 1, -1, 270},
    };
    for (const Case& c : cases) {
        const StationMeasure m = measureStations(c.a, c.b);
        EXPECT_NEAR(m.straight, c.straight, 1e-9);
        EXPECT_NEAR(m.horizontal, c.horizontal, 1e-9);
        EXPECT_NEAR(m.vertical, c.vertical, 1e-9);
        EXPECT_NEAR(m.bearing, c.bearing, 1e-9);
    }
}

double linear(std::uint8_t c) {
    const double x = c / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

TEST(CaveGltf, ReadBackByTinyGltfOneNodePerSectionInItsColourWithinTheCavesBounds) {
    Cave cave = test::joinedCave();
    cave.sections[0].section.shots[0].left = 2.0;  // some tube
    cave.sections[0].section.shots[0].right = 2.0;
    const CaveResult result = processCave(cave);
    const std::string bytes = caveGltf(cave, result);
    ASSERT_EQ(bytes.substr(0, 4), "glTF");

    tinygltf::Model model;
    tinygltf::TinyGLTF reader;
    std::string error, warning;
    ASSERT_TRUE(reader.LoadBinaryFromMemory(&model, &error, &warning,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<unsigned>(bytes.size())))
        << error;
    // Every section with a leg: P01, P02, P03 and the loose A_B.
    ASSERT_EQ(model.scenes.size(), 1u);
    ASSERT_EQ(model.scenes[0].nodes.size(), 4u);
    std::set<std::string> names;
    const CaveScene scene = buildCaveScene(cave, result);
    double lowY = 1e9, highY = -1e9, lowX = 1e9, highX = -1e9;
    for (const int n : model.scenes[0].nodes) {
        const tinygltf::Node& node = model.nodes[n];
        names.insert(node.name);
        const tinygltf::Mesh& mesh = model.meshes[node.mesh];
        std::size_t index = 0;
        while (cave.sections[index].surveyName != node.name) ++index;
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            const auto& colour =
                model.materials[primitive.material].pbrMetallicRoughness.baseColorFactor;
            const MapColour c = sectionColour(index);
            EXPECT_NEAR(colour[0], linear(c.r), 1e-6);
            EXPECT_NEAR(colour[1], linear(c.g), 1e-6);
            EXPECT_NEAR(colour[2], linear(c.b), 1e-6);
            const tinygltf::Accessor& at = model.accessors[primitive.attributes.at("POSITION")];
            lowX = std::min(lowX, at.minValues[0]);
            highX = std::max(highX, at.maxValues[0]);
            lowY = std::min(lowY, at.minValues[1]);
            highY = std::max(highY, at.maxValues[1]);
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"P01", "P02", "P03", "A_B"}));
    // glTF's x is east and y is up, in metres from the first station.
    EXPECT_NEAR(lowX, scene.bounds.minEast, 1e-4);
    EXPECT_NEAR(highX, scene.bounds.maxEast, 1e-4);
    EXPECT_NEAR(lowY, scene.bounds.minUp, 1e-4);
    EXPECT_NEAR(highY, scene.bounds.maxUp, 1e-4);
    EXPECT_GT(highX - lowX, 5.0);
}

// PROJ's own conversion of a point of EPSG:32633 to WGS 84, longitude first.
std::pair<double, double> projLonLat(double east, double north) {
    PJ_CONTEXT* context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(context, "EPSG:32633", "EPSG:4326", nullptr);
    PJ* t = proj_normalize_for_visualization(context, raw);
    const PJ_COORD c = proj_trans(t, PJ_FWD, proj_coord(east, north, 0, 0));
    proj_destroy(t);
    proj_destroy(raw);
    proj_context_destroy(context);
    return {c.xy.x, c.xy.y};
}

// Metres between two WGS 84 points close together.
double metresApart(double lon1, double lat1, double lon2, double lat2) {
    const double r = 6371000.0, rad = M_PI / 180;
    return std::hypot((lon2 - lon1) * rad * r * std::cos(lat1 * rad), (lat2 - lat1) * rad * r);
}

TEST(CaveGeoExport, KmlAndGeoJsonCoordinatesArePROJsConversionOfTheStations) {
    const Cave cave = test::surveyedCave();
    const CaveResult result = processCave(cave);
    ASSERT_FALSE(result.stations.empty());
    const std::string kml = caveKml(cave, result);
    const std::string json = caveGeoJson(cave, result);
    std::size_t checked = 0;
    for (const ResultStation& s : result.stations) {
        const auto [lon, lat] = projLonLat(s.position.east, s.position.north);
        // Each station's point in both files.
        const std::regex inKml("<name>" + s.name +
                               "</name><Point><altitudeMode>absolute</altitudeMode><coordinates>"
                               "([-0-9.]+),([-0-9.]+),([-0-9.]+)</coordinates>");
        const std::regex inJson("\"name\":\"" + s.name +
                                "\"[^}]*\\},\"geometry\":\\{\"type\":\"Point\",\"coordinates\":\\["
                                "([-0-9.]+),([-0-9.]+),([-0-9.]+)\\]");
        for (const auto& [text, pattern] : {std::pair{&kml, &inKml}, std::pair{&json, &inJson}}) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(*text, m, *pattern)) << s.name;
            EXPECT_LT(metresApart(lon, lat, std::stod(m[1]), std::stod(m[2])), 0.01) << s.name;
            EXPECT_NEAR(std::stod(m[3]), s.position.up, 0.001);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * result.stations.size());
    EXPECT_NE(kml.find("<name>Entrance "), std::string::npos);
    EXPECT_NE(json.find("\"kind\":\"entrance\""), std::string::npos);
    EXPECT_NE(json.find("\"type\":\"LineString\""), std::string::npos);
}

TEST(CaveGeoExport, ACaveOnALocalGridIsRefusedWithTheReason) {
    const Cave cave = test::joinedCave();
    const CaveResult result = processCave(cave);
    for (const auto& write : {caveKml, caveGeoJson}) {
        try {
            write(cave, result);
            FAIL() << "a local cave was placed on the earth";
        } catch (const CaveGeoError& e) {
            EXPECT_NE(std::string(e.what()).find("local grid"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace quavin::cave
