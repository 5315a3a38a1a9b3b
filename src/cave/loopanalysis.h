// The loops of a cave as measured, and the legs that most likely hold a
// blunder. The stations and legs make a graph (a join is a leg of length 0:
// its two stations are one); a set of independent loops, short ones first,
// is taken from it, each summed leg by leg round its ring. What a ring may
// miss by follows from the instrument's accuracy leg by leg (a metre along
// a leg is a tape's error, across it a compass's); a ring that misses by
// more is bad. Then, for each leg of a bad ring, the one error of that leg
// that best explains every ring holding it is fitted, and the legs are
// ranked by what is left over all rings. Pure: no Survex, no files.
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "cavemodel.h"
#include "caveresult.h"
#include "instrumentaccuracy.h"

namespace quavin::cave {

struct LoopReport {
    std::vector<MeasuredLoop> loops;   // worst first
    std::vector<SuspectLeg> suspects;  // best explanation first; empty when no loop is bad
};

// `measured` holds each leg's vector (east, north, up) from its from-station
// to its to-station; `stations` is how many stations the legs' indices reach.
LoopReport analyseLoops(const std::vector<ResultLeg>& legs, const std::vector<Position>& measured,
                        std::size_t stations,
                        const InstrumentAccuracy& accuracy = kInstrumentAccuracy);

// The cave's own legs as measured (the trip's calibration applied), analysed.
LoopReport analyseLoops(const Cave& cave, const CaveModel& model);

// How many suspects a report keeps at most.
inline constexpr std::size_t kSuspectsKept = 3;
// A suspect is likely when it explains every bad loop and is this many
// times as likely as the next leg; odds beyond kOddsShown are said as such.
inline constexpr double kLikelyOdds = 5.0;
inline constexpr double kOddsShown = 1000.0;

// "likely", "possible" or "doubtful".
const char* confidenceWord(SuspectLeg::Confidence confidence);

// The ring as the caver reads it, from its first station back to it:
// "P01.0 - P01.1 - P01.2 = P02.0 - P02.1 = P01.0" ("=" a join).
std::string loopRingText(const Cave& cave, const CaveResult& result, const MeasuredLoop& loop);
// "1.02 m (1.25 %) in 81.2 m, 14.3 sigma (expected 0.12 m): bad"
std::string loopFiguresText(const MeasuredLoop& loop);
// "P02.0 - P02.1 (P02 shot 0)"
std::string legText(const Cave& cave, const CaveResult& result, std::size_t leg);
// "likely: R1.0 - R1.1 (R1 shot 0), length read 1.01 m long; leaves 0.02 m
// in the bad loops, every loop then within the instrument's accuracy; 41.2
// times as likely as the next leg"
std::string suspectText(const Cave& cave, const CaveResult& result, const SuspectLeg& suspect);

}  // namespace quavin::cave
