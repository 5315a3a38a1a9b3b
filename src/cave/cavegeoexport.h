// The cave for the tools people use outside survey software: a binary glTF
// 2.0 file of the tubes and centreline (Blender, web viewers) and the
// centreline, stations and entrance in WGS 84 as KML (Google Earth) and
// GeoJSON (QGIS). Pure functions of a processed cave; each returns the
// file's bytes or throws CaveGeoError with a reason the caver can act on.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cave.h"
#include "cavegeoreference.h"
#include "caveresult.h"

namespace quavin::cave {

class CaveGeoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// glTF: metres, +Y up, +X east, -Z north (glTF's own axes), relative to the
// first station (its coordinates are in the scene's extras as "origin").
// One node per section, named by its survey name, holding one mesh: its
// tubes (triangles) and centreline (lines), both in the section's colour
// (the map's), as material baseColorFactor in linear light.
std::string caveGltf(const Cave& cave, const CaveResult& result);

// The EPSG code of the cave's one coordinate system (its first fix's, where
// processing places every station); throws, with the reason, for a cave on a
// local grid.
int caveCoordinateSystem(const Cave& cave);

// Every station of the result in WGS 84 (EPSG:4326) through PROJ.
std::vector<Wgs84Position> stationsWgs84(const Cave& cave, const CaveResult& result);

// KML: a folder of the centreline (one LineString per leg), one of the
// stations (Points) and the entrance as its own Placemark. Altitudes absolute.
std::string caveKml(const Cave& cave, const CaveResult& result);
// GeoJSON (RFC 7946): a FeatureCollection of the legs (LineString, with
// their section), the stations (Point, with name and depth) and the
// entrance (Point, "entrance": true); [longitude, latitude, altitude].
std::string caveGeoJson(const Cave& cave, const CaveResult& result);

}  // namespace quavin::cave
