// What processing a cave gives back: every station's position, the legs
// between them, the loops and how badly each closed, and what cavern said.
// Pure values, read from Survex's output or, without Survex, from the
// program's own projection of the joined sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cave.h"

namespace quavin::cave {

struct Position {
    double east = 0.0;   // metres (in the fixed points' system, or local)
    double north = 0.0;  // metres
    double up = 0.0;     // metres, altitude (negative below a water surface / entrance)

    bool operator==(const Position&) const = default;
};

struct ResultStation {
    std::string name;              // as the caver reads it: "P04.3" or a given name
    std::vector<StationRef> refs;  // the section stations that are this point (joins give several)
    Position position;
    double profileX = 0.0;  // along the extended profile, metres
    bool fixed = false;
    bool entrance = false;
};

// Where the extended profile puts a leg's two ends, along it (metres).
struct ProfileEnds {
    double from = 0.0;
    double to = 0.0;
};

// A leg between two stations of `stations`.
struct ResultLeg {
    std::size_t from = 0;
    std::size_t to = 0;
    int64_t sectionId = 0;
    int shot = 0;  // the shot of that section
    // The leg's own ends in the extended profile. Extend repeats a station
    // where it breaks a loop, so one station can stand at two places along
    // the profile; each leg is drawn between its own ends. Unset: the
    // stations' profileX.
    std::optional<ProfileEnds> profile = std::nullopt;
};

// A traverse between junctions that cavern adjusted, and its closing error;
// without Survex, a loop left open and how far its two ways miss each other
// (its stations then a ring: the first again at the end, ratios 0).
struct Loop {
    std::vector<std::size_t> stations;  // in order, indices into stations
    double length = 0.0;                // metres
    double error = 0.0;                 // metres
    double percent = 0.0;               // error / length * 100
    // cavern's ratios of the error to what the instruments' accuracy lets one
    // expect (1: as expected): overall (E), horizontal (H) and vertical (V).
    double horizontalError = 0.0;
    double verticalError = 0.0;
    double ratio = 0.0;
};

// A warning or error of cavern (or of our own checks), with what it concerns.
struct CaveMessage {
    enum class Severity { Info, Warning, Error };
    Severity severity = Severity::Warning;
    std::string text;
    std::optional<int64_t> sectionId;
    std::optional<std::string> station;
};

struct CaveSummary {
    double totalLength = 0.0;       // every leg, metres
    double horizontalLength = 0.0;  // their plan lengths
    double verticalRange = 0.0;     // highest minus lowest station
    std::size_t loops = 0;
    double worstMisclosure = 0.0;  // percent
    // Placed without Survex: the loops are left open, their misclosures the
    // program's own traverse's; some may have none ("unknown").
    bool loopsOpen = false;
    std::size_t loopsUnmeasured = 0;
};

struct CaveResult {
    bool closedBySurvex = false;  // false: drawn by our own projection, loops not closed
    std::vector<ResultStation> stations;
    std::vector<ResultLeg> legs;
    std::vector<Loop> loops;  // worst (highest percent) first
    std::vector<CaveMessage> messages;
    std::vector<int64_t> unconnectedSections;  // neither joined nor fixed: drawn on their own
    bool declinationNotSet = false;            // some trip has no declination
    // Some trip asks for automatic declination but the cave was placed
    // without Survex, which computes it: those bearings are left magnetic.
    bool declinationNotApplied = false;
    CaveSummary summary;
    std::string cavernSummary;  // cavern's closing lines (lengths, loops), as it printed them
    // Why Survex did not close the cave, in one line with cavern's own words:
    // it refused the cave, could not run, or its results could not be read.
    // Empty when it closed it, when there was nothing to close, or when
    // processing was stopped.
    std::string survexFailure;
};

// Where the extended profile draws the leg: its own ends, else its stations'.
inline ProfileEnds legProfile(const CaveResult& result, const ResultLeg& leg) {
    if (leg.profile) return *leg.profile;
    return {result.stations[leg.from].profileX, result.stations[leg.to].profileX};
}

}  // namespace quavin::cave
