/*
 * Reads the station pairs of a join file. Each line is split into words, blank and '#' lines are
 * skipped, and every other line must hold exactly two words. A bad or unreadable line throws
 * CaveError naming the file and line, so either every pair is returned or none.
 */
#include "joinfile.h"

#include <fstream>

#include "arguments.h"
#include "cavestore.h"

namespace quavin::cli {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// A line of a --from file: its words, a word in double quotes keeping its blanks.
std::vector<std::string> lineWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A quoted word runs to the next quote and has no escapes, so "a b" gives the one word a
        // b, and "" gives an empty word.
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw UsageError("a quote is not closed");
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r", i);
        words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// Two stations a line, blank lines and lines starting with '#' left out.
std::vector<JoinRequest> joinsFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw CaveError("Cannot read " + path + ": nothing was joined.");
    std::vector<JoinRequest> requests;
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        const std::string where = path + " line " + std::to_string(number);
        std::vector<std::string> words;
        try {
            words = lineWords(line);
        } catch (const UsageError& error) {
            throw CaveError(where + ": " + error.what() + "; nothing was joined.");
        }
        // Only the first word is tested, so a quoted "#x" also marks a comment line, while a '#'
        // later in the line cuts nothing.
        if (words.empty() || words.front().starts_with('#')) continue;
        if (words.size() != 2) {
            throw CaveError(where + ": expected two stations (\"P04.0 P03.7\"), not \"" + line +
                            "\"; nothing was joined.");
        }
        requests.push_back({words[0], words[1], where});
    }
    // bad() is set by a read error, not by the end of the file that ends the loop.
    if (file.bad()) throw CaveError("Cannot read " + path + ": nothing was joined.");
    return requests;
}

}  // namespace quavin::cli
