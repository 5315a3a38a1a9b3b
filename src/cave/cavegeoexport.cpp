/*
 * Turns a processed cave into the bytes of three files: binary glTF, KML and GeoJSON. caveGltf
 * builds the scene with buildCaveScene and splits it by section in sectionMeshes. It then packs
 * every section's arrays into one shared byte buffer through addAccessor, giving each section that
 * has geometry its own material, mesh and node. caveKml and caveGeoJson both start from
 * stationsWgs84, which gets the cave's EPSG code from caveCoordinateSystem and converts each
 * station with PROJ; legs then pick their two ends from that list by station index.
 */
#include "cavegeoexport.h"

#include <proj.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "cavemodel.h"
#include "cavepalette.h"
#include "cavescene.h"

namespace quavin::cave {
namespace {

// glTF's colours are linear light; the map's are sRGB.
double linearLight(std::uint8_t channel) {
    // Inverts the sRGB curve. Channel 10 gives c ≈ 0.0392, which is under the 0.04045 knee, so the
    // result is about 0.00304; channel 255 gives 1.
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Copies the values' in-memory bytes, in the host's byte order, so T must be a trivially copyable
// type.
template <typename T>
void appendBytes(std::vector<unsigned char>& data, const std::vector<T>& values) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    data.insert(data.end(), bytes, bytes + values.size() * sizeof(T));
}

// One section's part of the scene, its vertices renumbered from 0.
struct SectionMesh {
    // Each vertex is three floats; tubeNormals runs parallel to tubePositions, and triangles index
    // vertices, not floats. Each leg adds two points, six floats, to linePositions.
    std::vector<float> tubePositions;  // glTF axes
    std::vector<float> tubeNormals;
    std::vector<std::uint32_t> triangles;
    std::vector<float> linePositions;
};

// East, north and up become glTF's x, y and z as east, up and minus north: (3, 4, 5) is written as
// (3, 5, -4).
void toGltfAxes(std::vector<float>& out, const float* xyz) {
    out.insert(out.end(), {xyz[0], xyz[2], -xyz[1]});
}

// Each tube vertex goes to its section's mesh and is renumbered as the count that mesh already
// had: vertices in sections 0, 1, 0 become 0, 0 and 1. Every tubeSection and legSection value must
// be below scene.sections.size().
std::vector<SectionMesh> sectionMeshes(const CaveScene& scene) {
    std::vector<SectionMesh> meshes(scene.sections.size());
    std::vector<std::uint32_t> renumbered(scene.tubeSection.size());
    for (std::size_t v = 0; v < scene.tubeSection.size(); ++v) {
        SectionMesh& m = meshes[scene.tubeSection[v]];
        renumbered[v] = static_cast<std::uint32_t>(m.tubePositions.size() / 3);
        toGltfAxes(m.tubePositions, &scene.tubePositions[3 * v]);
        toGltfAxes(m.tubeNormals, &scene.tubeNormals[3 * v]);
    }
    // A triangle is filed under the section of its first vertex, so its renumbered indices hold
    // together only when all three vertices share that section. A trailing group of fewer than
    // three indices is left out.
    for (std::size_t t = 0; t + 2 < scene.tubeTriangles.size(); t += 3) {
        SectionMesh& m = meshes[scene.tubeSection[scene.tubeTriangles[t]]];
        for (int k = 0; k < 3; ++k) m.triangles.push_back(renumbered[scene.tubeTriangles[t + k]]);
    }
    // Both ends of each leg, six floats of scene.linePositions per leg.
    for (std::size_t leg = 0; leg < scene.legCount(); ++leg) {
        SectionMesh& m = meshes[scene.legSection[leg]];
        toGltfAxes(m.linePositions, &scene.linePositions[6 * leg]);
        toGltfAxes(m.linePositions, &scene.linePositions[6 * leg + 3]);
    }
    return meshes;
}

// Adds a buffer view and accessor of `values` (floats in threes, or
// unsigned ints) to the model; returns the accessor's index.
int addAccessor(tinygltf::Model& model, std::vector<unsigned char>& data, const void* values,
                std::size_t bytes, std::size_t count, bool vec3, int target) {
    while (data.size() % 4) data.push_back(0);
    // The padding above keeps every byteOffset a multiple of 4, as glTF requires for float and
    // unsigned int components.
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = bytes;
    view.target = target;
    const auto* b = static_cast<const unsigned char*>(values);
    data.insert(data.end(), b, b + bytes);
    model.bufferViews.push_back(view);

    tinygltf::Accessor accessor;
    accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
    accessor.count = count;
    // Float triples get per-axis minimum and maximum, which glTF requires on POSITION accessors.
    // With count 0 the bounds stay 0, 0, 0.
    if (vec3) {
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = TINYGLTF_TYPE_VEC3;
        const auto* f = static_cast<const float*>(values);
        std::vector<double> lo(3, 0.0), hi(3, 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k) {
                const double x = f[3 * i + k];
                lo[k] = i == 0 ? x : std::min(lo[k], x);
                hi[k] = i == 0 ? x : std::max(hi[k], x);
            }
        }
        accessor.minValues = lo;
        accessor.maxValues = hi;
    } else {
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        accessor.type = TINYGLTF_TYPE_SCALAR;
    }
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

// The survey name of the first section with this id; otherwise "section " and the id, so id 7
// gives "section 7".
std::string sectionName(const Cave& cave, int64_t id) {
    for (const CaveSection& s : cave.sections)
        if (s.sectionId == id) return s.surveyName;
    return "section " + std::to_string(id);
}

}  // namespace

// Throws CaveGeoError for a result with no stations, or when tinygltf cannot write the model;
// otherwise returns the GLB bytes.
std::string caveGltf(const Cave& cave, const CaveResult& result) {
    if (result.stations.empty()) throw CaveGeoError("the cave has no stations: process it first");
    const CaveScene scene = buildCaveScene(cave, result);
    const std::vector<SectionMesh> meshes = sectionMeshes(scene);

    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "Quavin Link";
    std::vector<unsigned char> data;
    tinygltf::Scene root;
    root.name = cave.name;
    // meshes is indexed like scene.sections, so the colour follows the section's position and the
    // name follows its id.
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const SectionMesh& m = meshes[i];
        // A section with neither tubes nor legs gets no material, mesh or node, so the scene can
        // have fewer nodes than the cave has sections.
        if (m.tubePositions.empty() && m.linePositions.empty()) continue;
        const MapColour c = sectionColour(i);
        tinygltf::Material material;
        material.name = sectionName(cave, scene.sections[i]);
        material.pbrMetallicRoughness.baseColorFactor = {linearLight(c.r), linearLight(c.g),
                                                         linearLight(c.b), 1.0};
        material.pbrMetallicRoughness.metallicFactor = 0.0;
        material.pbrMetallicRoughness.roughnessFactor = 0.9;
        model.materials.push_back(material);
        const int materialIndex = static_cast<int>(model.materials.size() - 1);

        tinygltf::Mesh mesh;
        mesh.name = material.name;
        // Counts are in vertices (floats / 3); byte lengths are 4 bytes per float or index.
        if (!m.triangles.empty()) {
            tinygltf::Primitive tubes;
            tubes.mode = TINYGLTF_MODE_TRIANGLES;
            tubes.material = materialIndex;
            tubes.attributes["POSITION"] =
                addAccessor(model, data, m.tubePositions.data(), m.tubePositions.size() * 4,
                            m.tubePositions.size() / 3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
            tubes.attributes["NORMAL"] =
                addAccessor(model, data, m.tubeNormals.data(), m.tubeNormals.size() * 4,
                            m.tubeNormals.size() / 3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
            tubes.indices =
                addAccessor(model, data, m.triangles.data(), m.triangles.size() * 4,
                            m.triangles.size(), false, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
            mesh.primitives.push_back(tubes);
        }
        if (!m.linePositions.empty()) {
            tinygltf::Primitive line;
            line.mode = TINYGLTF_MODE_LINE;
            line.material = materialIndex;
            line.attributes["POSITION"] =
                addAccessor(model, data, m.linePositions.data(), m.linePositions.size() * 4,
                            m.linePositions.size() / 3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
            mesh.primitives.push_back(line);
        }
        model.meshes.push_back(mesh);
        tinygltf::Node node;
        node.name = material.name;
        node.mesh = static_cast<int>(model.meshes.size() - 1);
        model.nodes.push_back(node);
        root.nodes.push_back(static_cast<int>(model.nodes.size() - 1));
    }
    // The origin in the cave's east, north and up, so a reader can put the scene's metres back on
    // the ground.
    tinygltf::Value::Object origin;
    origin["east"] = tinygltf::Value(scene.origin.east);
    origin["north"] = tinygltf::Value(scene.origin.north);
    origin["up"] = tinygltf::Value(scene.origin.up);
    tinygltf::Value::Object extras;
    extras["origin"] = tinygltf::Value(origin);
    root.extras = tinygltf::Value(extras);
    model.scenes.push_back(root);
    model.defaultScene = 0;
    // Every view refers to buffer 0, so the byte array is moved in only after the last accessor
    // has been added.
    tinygltf::Buffer buffer;
    buffer.data = std::move(data);
    model.buffers.push_back(std::move(buffer));

    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    // The flags ask for no pretty printing and the binary form, so the returned string holds raw
    // bytes, zeros included.
    if (!writer.WriteGltfSceneToStream(&model, out, false, true))
        throw CaveGeoError("the glTF file could not be written");
    return out.str();
}

// Throws when caveGeoreference finds nothing: either no fixed point has an EPSG code, or PROJ
// cannot resolve the first one's system or place.
int caveCoordinateSystem(const Cave& cave) {
    const std::optional<CaveGeoreference> georeference = caveGeoreference(cave);
    if (!georeference) {
        throw CaveGeoError(
            "the cave is on a local grid: no station is fixed by coordinates in a coordinate "
            "system, so it has no place on the earth. Fix its entrance by its coordinates first.");
    }
    // Processing places every station in the cave's one system, whatever
    // system each fix was typed in.
    return georeference->epsg;
}

namespace {

struct ProjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};

}  // namespace

// Returns one entry per station, in result order, which the KML and GeoJSON writers rely on.
// Throws CaveGeoError for a local grid, for a system PROJ cannot take to EPSG:4326, or for a
// station it cannot place.
std::vector<Wgs84Position> stationsWgs84(const Cave& cave, const CaveResult& result) {
    const int epsg = caveCoordinateSystem(cave);
    // Declared before the transformations, the context is destroyed after the objects it created.
    std::unique_ptr<PJ_CONTEXT, ProjDeleter> context{proj_context_create()};
    proj_log_level(context.get(), PJ_LOG_NONE);
    const std::string from = "EPSG:" + std::to_string(epsg);
    std::unique_ptr<PJ, ProjDeleter> raw{
        proj_create_crs_to_crs(context.get(), from.c_str(), "EPSG:4326", nullptr)};
    if (!raw) throw CaveGeoError("PROJ cannot convert " + from + " to WGS 84");
    // Longitude first, whatever the systems' axis order.
    std::unique_ptr<PJ, ProjDeleter> transform{
        proj_normalize_for_visualization(context.get(), raw.get())};
    if (!transform) throw CaveGeoError("PROJ cannot convert " + from + " to WGS 84");
    std::vector<Wgs84Position> out;
    out.reserve(result.stations.size());
    for (const ResultStation& s : result.stations) {
        // Only east and north are transformed; the altitude is copied unchanged from position.up.
        const PJ_COORD c = proj_trans(transform.get(), PJ_FWD,
                                      proj_coord(s.position.east, s.position.north, 0, 0));
        // PROJ marks a point it cannot transform with HUGE_VAL, which the finiteness tests reject,
        // just as they reject NaN.
        if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y) || c.xy.x == HUGE_VAL) {
            throw CaveGeoError("PROJ could not place station " + s.name + " (" + from +
                               ") on the earth");
        }
        out.push_back({.latitude = c.xy.y, .longitude = c.xy.x, .altitude = s.position.up});
    }
    return out;
}

namespace {

// number(2.5, 2) gives "2.50". snprintf cuts text longer than 47 characters rather than overrun
// the buffer.
std::string number(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Nine decimals of a degree: well under a millimetre.
std::string coordinate(const Wgs84Position& p, const char* separator) {
    // Longitude -3.5, latitude 54.25 and altitude 120.4 with "," give
    // "-3.500000000,54.250000000,120.400".
    return number(p.longitude, 9) + separator + number(p.latitude, 9) + separator +
           number(p.altitude, 3);
}

// Escapes the characters that matter in element text and double-quoted attributes; apostrophes are
// left as they are. Tab and newline become blanks like every other byte under 0x20, while bytes
// from 0x80 up pass through, so UTF-8 survives.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML has no control characters but tab, newline and return.
                out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// leg.from and leg.to index the converted stations, so both must be below result.stations.size().
std::string caveKml(const Cave& cave, const CaveResult& result) {
    const std::vector<Wgs84Position> at = stationsWgs84(cave, result);
    std::ostringstream k;
    k << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>"
      << xmlEscaped(cave.name) << "</name>\n";
    // KML colours run alpha, blue, green, red, so ff0000ff is opaque red.
    k << "<Style "
         "id=\"leg\"><LineStyle><color>ff0000ff</color><width>2</width></LineStyle></Style>\n";
    k << "<Folder><name>Centreline</name>\n";
    for (const ResultLeg& leg : result.legs) {
        k << "<Placemark><name>" << xmlEscaped(sectionName(cave, leg.sectionId)) << " shot "
          << leg.shot << "</name><styleUrl>#leg</styleUrl><LineString><altitudeMode>absolute</"
          << "altitudeMode><coordinates>" << coordinate(at[leg.from], ",") << ' '
          << coordinate(at[leg.to], ",") << "</coordinates></LineString></Placemark>\n";
    }
    k << "</Folder>\n<Folder><name>Stations</name>\n";
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        k << "<Placemark><name>" << xmlEscaped(result.stations[i].name)
          << "</name><Point><altitudeMode>absolute</altitudeMode><coordinates>"
          << coordinate(at[i], ",") << "</coordinates></Point></Placemark>\n";
    }
    k << "</Folder>\n";
    // Entrances get placemarks of their own after the Stations folder, outside any folder, in
    // addition to their station's placemark.
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        if (!result.stations[i].entrance) continue;
        k << "<Placemark><name>Entrance " << xmlEscaped(result.stations[i].name)
          << "</name><Point><altitudeMode>absolute</altitudeMode><coordinates>"
          << coordinate(at[i], ",") << "</coordinates></Point></Placemark>\n";
    }
    k << "</Document>\n</kml>\n";
    return k.str();
}

// Features are written as legs, then stations, then entrances repeating their station's point.
// Coordinates are [longitude, latitude, altitude], the order RFC 7946 uses.
std::string caveGeoJson(const Cave& cave, const CaveResult& result) {
    const std::vector<Wgs84Position> at = stationsWgs84(cave, result);
    const std::vector<double> depths = stationDepths(cave, result);
    const auto point = [&](std::size_t i) { return "[" + coordinate(at[i], ",") + "]"; };
    std::ostringstream j;
    j << "{\"type\":\"FeatureCollection\",\"name\":" << jsonString(cave.name)
      << ",\"features\":[\n";
    bool first = true;
    // Writes a comma before every feature but the first, so the array never ends in a comma, even
    // when it has no features.
    const auto next = [&] {
        if (!first) j << ",\n";
        first = false;
    };
    for (const ResultLeg& leg : result.legs) {
        next();
        j << "{\"type\":\"Feature\",\"properties\":{\"kind\":\"leg\",\"section\":"
          << jsonString(sectionName(cave, leg.sectionId)) << ",\"shot\":" << leg.shot
          << "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[" << point(leg.from) << ','
          << point(leg.to) << "]}}";
    }
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const ResultStation& s = result.stations[i];
        next();
        j << "{\"type\":\"Feature\",\"properties\":{\"kind\":\"station\",\"name\":"
          << jsonString(s.name) << ",\"depth\":" << number(i < depths.size() ? depths[i] : 0.0, 2)
          << ",\"fixed\":" << (s.fixed ? "true" : "false")
          << ",\"entrance\":" << (s.entrance ? "true" : "false")
          << "},\"geometry\":{\"type\":\"Point\",\"coordinates\":" << point(i) << "}}";
    }
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        if (!result.stations[i].entrance) continue;
        next();
        j << "{\"type\":\"Feature\",\"properties\":{\"kind\":\"entrance\",\"name\":"
          << jsonString(result.stations[i].name)
          << "},\"geometry\":{\"type\":\"Point\",\"coordinates\":" << point(i) << "}}";
    }
    j << "\n]}\n";
    return j.str();
}

}  // namespace quavin::cave
