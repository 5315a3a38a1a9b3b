// A cave: sections of the library joined into one survey, fixed to the
// surface, grouped into trips with their calibration. Pure values: the library
// stores them, the Survex project is written from them, the window shows them.
//
// Stations are numbered per section as every export numbers them: shot k
// runs from station k to station k + 1. A station's name in its cave is
// "SECTION.N" (the section's survey name in the cave, a dot, N) unless the
// caver renamed it; a name is unique within its cave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "localdatetime.h"
#include "section.h"
#include "sectionlist.h"

namespace quavin::cave {

// Station `station` of the library section `sectionId`, numbered in the
// section as corrected. The library keeps each reference as the shot it was
// made on (see CaveStore), so that corrections never move it.
struct StationRef {
    int64_t sectionId = 0;
    int station = 0;

    auto operator<=>(const StationRef&) const = default;
};

// "station a is station b": the two are one point of the cave.
struct Join {
    int64_t id = 0;
    StationRef a;
    StationRef b;

    bool operator==(const Join&) const = default;
};

// Where a station is on the surface of the earth, or a local origin.
struct FixedPoint {
    enum class Kind {
        Coordinates,   // x (easting), y (northing), z (altitude, metres) in `epsg`
        LocalOrigin,   // x = y = 0 in a local grid, z the entrance's altitude (or -depth)
        WaterSurface,  // a sump's water surface: x, y local (or in `epsg` when set), depth 0 there
    };
    int64_t id = 0;
    StationRef station;
    Kind kind = Kind::LocalOrigin;
    int epsg = 0;  // 0: no coordinate system (local)
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const FixedPoint&) const = default;
};

// How a trip's readings are corrected. "Not set" is not 0: a cave whose
// declination is not set says so on its view and in every export.
struct Calibration {
    enum class Declination { NotSet, Auto, Degrees };
    Declination declination = Declination::NotSet;
    double declinationDegrees = 0.0;  // east positive, when Degrees
    double tapeOffset = 0.0;          // metres, added to every length
    double compassOffset = 0.0;       // degrees, added to every heading
    double depthOffset = 0.0;         // metres, added to every depth (a diving trip's water level)

    bool operator==(const Calibration&) const = default;
};

struct TeamMember {
    std::string name;
    std::vector<std::string> roles;  // "tape", "compass", "notes", "diver", ... free text

    bool operator==(const TeamMember&) const = default;
};

// By default the sections of one day from one instrument.
struct Trip {
    int64_t id = 0;
    LocalDateTime date;
    std::optional<std::string> instrument;  // the instrument's serial or name
    std::vector<TeamMember> team;
    std::string notes;
    Calibration calibration;

    bool operator==(const Trip&) const = default;
};

// One section in its cave: the library section, the name its stations take,
// its trip, and its shots (as corrected, when corrections exist). A part
// split off a library section by a correction can be in a cave too, under an
// id of its own: sectionId is then negative (library section ids are
// positive), and librarySectionId and part say what it is.
struct CaveSection {
    int64_t sectionId = 0;  // how the cave names it (StationRef, joins, messages)
    int64_t librarySectionId = 0;
    int part = 0;            // 0: the section (its first part); 1, 2 ...: a part split off it
    std::string surveyName;  // unique in the cave, as surveyNames() makes it
    int64_t tripId = 0;
    Section section;
    // What the caver corrected in it, one line each ("shot 3 length 4.35 (was
    // 4.53)"): the exports say so in a comment. Empty for a section as downloaded.
    std::vector<std::string> corrections;
    // The caver's notes of its shots and stations (as corrected): the exports
    // write them as comments.
    SectionNotes notes = {};

    bool operator==(const CaveSection&) const = default;
};

// A station the caver gave a name of its own.
struct StationName {
    StationRef station;
    std::string name;

    bool operator==(const StationName&) const = default;
};

// "P03.7": the name station n of a section takes by default, after the
// section's survey name in the cave.
inline std::string defaultStationName(const std::string& surveyName, int station) {
    return surveyName + '.' + std::to_string(station);
}

// A join, fixed point or station name whose station no longer exists in the
// cave as corrected: its shot was deleted, or split off into a part that is
// not in the cave; or a part of a split section whose split was undone. It
// stays in the library, is left out of processing and exports, and is shown
// with this text; it is never moved to another station.
struct ReferenceWarning {
    enum class Kind { Join, FixedPoint, StationName, Section };
    Kind kind = Kind::Join;
    int64_t id = 0;  // the join's, fixed point's or cave section's id; 0 for a station name
    // "join P02.0 = P01.13: station P01.13 no longer exists (shot deleted)"
    std::string text;

    bool operator==(const ReferenceWarning&) const = default;
};

struct Cave {
    int64_t id = 0;
    std::string name;
    std::vector<Trip> trips;
    std::vector<CaveSection> sections;
    std::vector<Join> joins;
    std::vector<FixedPoint> fixedPoints;
    std::vector<StationName> stationNames;
    // The references that did not resolve, in the order joins, fixed points, names.
    std::vector<ReferenceWarning> referenceWarnings;

    bool operator==(const Cave&) const = default;
};

}  // namespace quavin::cave
