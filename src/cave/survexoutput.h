// Readers of what Survex writes: the station list of dump3d, the traverses
// of cavern's .err file, and cavern's messages and closing figures. Pure
// text in, values out; anything they do not recognise is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "caveresult.h"

namespace quavin::cave {

// dump3d's "NODE x y z [name] flags" lines: each station's position.
std::unordered_map<std::string, Position> dump3dStations(std::string_view text);

// dump3d's drawn lines: each "LINE x y z" runs from the point before it (a
// MOVE's or the previous LINE's) to its own. Extend repeats a station where it
// breaks a loop, so in an extended profile one name can stand at two places:
// a leg's ends are found where its line starts and ends, not by its names.
struct Dump3dLine {
    Position from;
    Position to;
};
std::vector<Dump3dLine> dump3dLines(std::string_view text);

// dump3d's NODE lines in order, each name with its position, repeats kept.
std::vector<std::pair<std::string, Position>> dump3dNodes(std::string_view text);

// One traverse of the .err file: the stations it runs through (both names of
// a joined station, one after the other), its length,
// how far cavern moved it (the misclosure) and that as a percentage, and
// cavern's ratios of the error to what the instruments let one expect (E, H, V).
struct Traverse {
    std::vector<std::string> stations;
    double length = 0.0;
    double error = 0.0;
    double percent = 0.0;
    double ratio = 0.0;
    double horizontalRatio = 0.0;
    double verticalRatio = 0.0;
};
std::vector<Traverse> errTraverses(std::string_view text);

// "FILE:LINE[:COLUMN]: warning|error|info: TEXT" lines of cavern's output
// about the file named `file`.
struct CavernMessage {
    int line = 0;
    CaveMessage::Severity severity = CaveMessage::Severity::Warning;
    std::string text;
};
std::vector<CavernMessage> cavernMessages(std::string_view output, std::string_view file);

// What a program printed, quoted for the caver at most `limit` bytes long
// (cut at a character's start, "... (N more bytes)" saying what was left out):
// a program printing one endless line never floods a message.
inline constexpr std::size_t kQuotedBytes = 300;
std::string quotedOutput(std::string_view text, std::size_t limit = kQuotedBytes);

// cavern's closing figures, from "Survey contains ..." to the node counts.
struct CavernFigures {
    std::string summary;  // those lines as cavern printed them
    std::optional<double> totalLength;
    std::optional<double> planLength;
    std::optional<std::size_t> loops;
};
CavernFigures cavernFigures(std::string_view output);

}  // namespace quavin::cave
