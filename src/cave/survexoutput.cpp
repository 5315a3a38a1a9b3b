/*
 * Reads text produced by the Survex tools. dump3d's NODE, MOVE and LINE records become named
 * station positions and drawn segments; the traverse report becomes lengths, misclosures and
 * ratios; cavern's console output becomes numbered messages and summary figures. Every parser
 * works line by line through forEachLine and reads numbers through numberAt, which rejects
 * non-finite and implausibly large values. A malformed line is therefore skipped, or leaves a
 * field at its default, rather than stopping the parse. Text quoted back to the user passes
 * through quotedOutput to keep its length bounded.
 */
#include "survexoutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quavin::cave {
namespace {

// Calls f for each line of text, without its line end.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        // A final line end gives no empty last line, while empty lines in between are still passed
        // to f; "a\r\nb\n" yields "a" and "b".
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        start = end + 1;
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps its length, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// No figure of a cave survey comes near this (metres, or percent): a larger
// one, "nan" or "inf", is a program's fault, never drawn or written.
constexpr double kLargestPlausible = 1e9;

// The number that starts at or after `from` in text (blanks skipped); advances from.
// Nothing for a number that is not finite or not plausible.
std::optional<double> numberAt(std::string_view text, std::size_t& from) {
    while (from < text.size() && (text[from] == ' ' || text[from] == '(')) ++from;
    double value = 0.0;
    // On a failed parse, from stays past the skipped blanks; on success it moves to the first
    // character after the number, so repeated calls read "1 2 3" in turn. from_chars accepts "nan"
    // and "inf", hence the finiteness test.
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    if (!std::isfinite(value) || std::abs(value) > kLargestPlausible) return std::nullopt;
    from = static_cast<std::size_t>(end - text.data());
    return value;
}

// The number after the first occurrence of label.
std::optional<double> numberAfter(std::string_view text, std::string_view label) {
    std::size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    at += label.size();
    return numberAt(text, at);
}

// "a.4 - a.3 = b.0 - b.1": stations along the traverse; "=" joins two names of one station.
std::vector<std::string> splitTraverse(std::string_view line) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The last piece sets start to the line's size plus 3, which ends the loop. "a.4 - a.3 = b.0"
    // gives a.4, a.3 and b.0; an empty line gives one empty name.
    while (start <= line.size()) {
        const std::size_t dash = line.find(" - ", start);
        const std::size_t equals = line.find(" = ", start);
        const std::size_t end = std::min({dash, equals, line.size()});
        names.emplace_back(line.substr(start, end - start));
        start = end + 3;
    }
    return names;
}

}  // namespace

std::vector<std::pair<std::string, Position>> dump3dNodes(std::string_view text) {
    std::vector<std::pair<std::string, Position>> nodes;
    forEachLine(text, [&](std::string_view line) {
        if (!startsWith(line, "NODE ")) return;
        std::size_t at = 5;
        const auto x = numberAt(line, at);
        const auto y = numberAt(line, at);
        const auto z = numberAt(line, at);
        // The name lies between the first '[' after the three coordinates and the next ']'; a line
        // missing any coordinate or bracket is dropped.
        const std::size_t open = line.find('[', at);
        const std::size_t close = line.find(']', open == std::string_view::npos ? at : open);
        if (!x || !y || !z || open == std::string_view::npos || close == std::string_view::npos) {
            return;
        }
        nodes.emplace_back(std::string(line.substr(open + 1, close - open - 1)),
                           Position{*x, *y, *z});
    });
    return nodes;
}

std::unordered_map<std::string, Position> dump3dStations(std::string_view text) {
    std::unordered_map<std::string, Position> stations;
    for (auto& [name, position] : dump3dNodes(text)) {
        // insert_or_assign lets a later node of the same name replace an earlier one.
        stations.insert_or_assign(std::move(name), position);
    }
    return stations;
}

std::vector<Dump3dLine> dump3dLines(std::string_view text) {
    std::vector<Dump3dLine> lines;
    std::optional<Position> pen;
    forEachLine(text, [&](std::string_view line) {
        const bool move = startsWith(line, "MOVE ");
        if (!move && !startsWith(line, "LINE ")) return;
        std::size_t at = 5;
        const auto x = numberAt(line, at);
        const auto y = numberAt(line, at);
        const auto z = numberAt(line, at);
        if (!x || !y || !z) {
            pen.reset();
            return;
        }
        const Position here{*x, *y, *z};
        if (!move && pen) lines.push_back({*pen, here});
        pen = here;
    });
    return lines;
}

std::vector<Traverse> errTraverses(std::string_view text) {
    std::vector<Traverse> traverses;
    std::string_view previous;
    forEachLine(text, [&](std::string_view line) {
        if (startsWith(line, "Original length")) {
            Traverse traverse;
            // The stations of a traverse are on the line just before its "Original length" line;
            // figures missing from that line read as 0.
            traverse.stations = splitTraverse(previous);
            traverse.length = numberAfter(line, "Original length").value_or(0.0);
            traverse.error = numberAfter(line, "moved").value_or(0.0);
            traverse.percent = numberAfter(line, "Error").value_or(0.0);
            traverses.push_back(std::move(traverse));
        } else if (!traverses.empty() && startsWith(line, "H:")) {
            traverses.back().horizontalRatio = numberAfter(line, "H:").value_or(0.0);
            traverses.back().verticalRatio = numberAfter(line, "V:").value_or(0.0);
        } else if (!traverses.empty() && startsWith(previous, "Original length")) {
            std::size_t at = 0;
            traverses.back().ratio = numberAt(line, at).value_or(0.0);
        }
        previous = line;
    });
    return traverses;
}

std::vector<CavernMessage> cavernMessages(std::string_view output, std::string_view file) {
    std::vector<CavernMessage> messages;
    forEachLine(output, [&](std::string_view line) {
        // Only lines that start with the file's name followed directly by ':' are messages about
        // that file.
        if (!startsWith(line, file) || line.size() <= file.size() || line[file.size()] != ':') {
            return;
        }
        std::size_t at = file.size() + 1;
        int number = 0;
        const auto [end, error] =
            std::from_chars(line.data() + at, line.data() + line.size(), number);
        if (error != std::errc()) return;
        std::string_view rest = line.substr(static_cast<std::size_t>(end - line.data()));
        if (rest.size() > 1 && rest[0] == ':' && rest[1] >= '0' && rest[1] <= '9') {  // a column
            std::size_t column = 1;
            while (column < rest.size() && rest[column] >= '0' && rest[column] <= '9') ++column;
            rest.remove_prefix(column);
        }
        struct Kind {
            std::string_view tag;
            CaveMessage::Severity severity;
        };
        for (const Kind kind : {Kind{": error: ", CaveMessage::Severity::Error},
                                Kind{": warning: ", CaveMessage::Severity::Warning},
                                Kind{": info: ", CaveMessage::Severity::Info}}) {
            if (startsWith(rest, kind.tag)) {
                messages.push_back(
                    {number, kind.severity, quotedOutput(rest.substr(kind.tag.size()))});
                return;
            }
        }
    });
    return messages;
}

std::string quotedOutput(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size() - cut) +
           " more bytes)";
}

CavernFigures cavernFigures(std::string_view output) {
    CavernFigures figures;
    bool inSummary = false;
    bool afterMessage = false;  // cavern quotes the line a message is about, indented
    forEachLine(output, [&](std::string_view line) {
        // Everything from the "Survey contains" line on is summary; earlier lines only update the
        // message tracking.
        if (startsWith(line, "Survey contains")) inSummary = true;
        const bool message = line.find(": warning: ") != line.npos ||
                             line.find(": error: ") != line.npos ||
                             line.find(": info: ") != line.npos;
        // An indented line right after a message, or after such a quoted line, belongs to the
        // message, except lines containing "-node".
        const bool quoted =
            afterMessage && startsWith(line, " ") && line.find("-node") == line.npos;
        afterMessage = message || quoted;
        if (!inSummary || message || quoted || startsWith(line, "CPU time") ||
            startsWith(line, "There were ")) {
            return;
        }
        // Lines are added while the summary is under the cap, so it can overshoot by one quoted
        // line.
        if (figures.summary.size() < 64 * kQuotedBytes) {
            figures.summary += quotedOutput(line);
            figures.summary += '\n';
        }
        if (startsWith(line, "Total length of survey legs")) {
            figures.totalLength = numberAfter(line, "=");
        } else if (startsWith(line, "Total plan length")) {
            figures.planLength = numberAfter(line, "=");
        } else if (startsWith(line, "There is 1 loop")) {
            figures.loops = 1;
        } else if (startsWith(line, "There are ")) {
            if (const auto n = numberAfter(line, "There are ")) {
                figures.loops = static_cast<std::size_t>(*n);
            }
        }
    });
    return figures;
}

}  // namespace quavin::cave
