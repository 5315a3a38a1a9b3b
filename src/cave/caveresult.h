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

// A traverse between junctions that cavern adjusted, and its closing error
// (cavern's traverse adjustments: where cavern spread the loops' errors, not
// where they are); without Survex, a loop left open and how far its two ways
// miss each other (its stations then a ring: the first again at the end,
// ratios 0).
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

// One leg walked round a measured loop: an index into legs, forwards (from
// its from-station to its to-station) or back.
struct LoopStep {
    std::size_t leg = 0;
    bool reversed = false;

    bool operator==(const LoopStep&) const = default;
};

// An independent loop of the network as measured: a closed ring of legs in
// order (two legs of different sections meet at a join, a leg of length 0),
// and how far the legs' vectors, added up round it, fail to come back.
struct MeasuredLoop {
    std::vector<LoopStep> steps;  // in order round the ring
    double length = 0.0;          // metres, the legs' lengths
    double misclosure = 0.0;      // metres, the length of the summed vector
    double percent = 0.0;         // misclosure / length * 100
    Position error;               // the summed vector itself (east, north, up)
    // One standard deviation of the misclosure (metres) that the instrument's
    // accuracy explains for this ring, and how many of them the misclosure
    // is (weighted by direction: a metre along the legs weighs more than
    // across them, where the compass errs more).
    double expected = 0.0;
    double sigmas = 0.0;
    bool bad = false;  // more than the instrument explains (kBadLoopSigmas)
};

// A leg whose single error would explain the bad loops: the error fitted to
// every loop that holds it, the reading it looks like, and how sure that is.
struct SuspectLeg {
    enum class Reading { Length, Heading, Depth, Several };
    std::size_t leg = 0;
    Position error;  // metres: what the leg's measured vector is off by
    Reading reading = Reading::Several;
    // The reading's error: metres for a length or depth, degrees for a heading.
    double readingError = 0.0;
    double residual = 0.0;  // metres left in the bad loops once the error is taken out
    // How many times as likely this explanation is as the next leg's (the
    // ratio of their likelihoods); large: only this leg fits.
    double odds = 0.0;
    bool explainsAll = false;  // every loop within what the instrument explains without it
    enum class Confidence { Likely, Possible, Doubtful };
    Confidence confidence = Confidence::Doubtful;
    // From the program's own adjustment (the test of each reading): the other
    // legs of a traverse whose readings it cannot tell apart, or the join
    // (an index into the cave's joins; leg then past the legs), and the
    // sentence that names it ("heading of A0K shot 0 read about 19.7 degrees off").
    std::vector<std::size_t> alsoLegs = {};
    std::optional<std::size_t> join = std::nullopt;
    std::string text = {};
    double w = 0.0;  // its standardised residual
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
    // Closed by the program's own least-squares adjustment (closedBySurvex false).
    bool closedByAdjustment = false;
    std::vector<ResultStation> stations;
    std::vector<ResultLeg> legs;
    std::vector<Loop> loops;  // cavern's traverse adjustments, worst (highest percent) first
    // The independent loops as measured, worst first (most over what the
    // instrument explains, then percent), and the legs most likely wrong,
    // best explanation first (none when no loop is bad).
    std::vector<MeasuredLoop> measuredLoops;
    std::vector<SuspectLeg> suspectLegs;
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

// The loops were closed, by cavern or by the program's own adjustment.
inline bool loopsClosed(const CaveResult& result) {
    return result.closedBySurvex || result.closedByAdjustment;
}

// Where the extended profile draws the leg: its own ends, else its stations'.
inline ProfileEnds legProfile(const CaveResult& result, const ResultLeg& leg) {
    if (leg.profile) return *leg.profile;
    return {result.stations[leg.from].profileX, result.stations[leg.to].profileX};
}

}  // namespace quavin::cave
