// How quavin cave prints a cave and what processing made of it: text for a
// caver to read, and the stations as JSON for scripts. Writes to the stream
// given; never throws.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cave.h"
#include "caveprocessor.h"

namespace quavin::cli {

// A number with that many decimals ("%.*f").
std::string fixed(double value, int decimals);
// A station as the cave names it ("P02.3", or the name given it).
std::string stationText(const cave::Cave& cave, const cave::StationRef& station);
// "auto", "1.50 degrees" or "not set".
std::string declinationText(const cave::Calibration& calibration);
// "Ana Lima (tape, notes), Bo" or "no team".
std::string teamText(const cave::Trip& trip);
// "1 join", "2 joins".
std::string counted(std::size_t count, const char* one, const char* many);

// A diver joins two lines only where the gauge read the same depth at both:
// a join whose stations disagree gets a warning naming both depths.
void warnOfDepths(const cave::Cave& cave, const cave::Join& join, std::ostream& err);
// "  joins: P02.0 = P01.13, ..." for what went with a section; nothing when none.
void listWhatWent(const char* what, const std::vector<std::string>& items, std::ostream& out);

// quavin cave show: trips, sections, joins, fixed points, names, warnings,
// suggested joins.
void showCave(const cave::Cave& cave, std::ostream& out);
// The loops as measured, worst first, each with its legs in order, and the
// legs suspected of a blunder with how sure that is.
void printMeasuredLoops(const cave::Cave& cave, const cave::CaveResult& result, std::ostream& out);
// quavin cave process: the messages, the summary, the loops and cavern's
// largest traverse adjustments.
void printProcessResult(const cave::Cave& cave, const cave::CaveResult& result, std::ostream& out);
// quavin cave stations: every station and leg, as tables or as JSON.
void printStationsText(const cave::Cave& cave, const cave::CaveResult& result, std::ostream& out);
void printStationsJson(const cave::Cave& cave, const cave::CaveResult& result, std::ostream& out);

}  // namespace quavin::cli
