// The pairs of stations of quavin cave join --from FILE: two stations a line,
// a word in double quotes keeping its blanks, blank lines and lines starting
// with '#' left out.
#pragma once

#include <string>
#include <vector>

namespace quavin::cli {

// A pair of stations to join and where it was given, for a refusal to name:
// "FILE line 3" of a --from file, or "pair 2 (A B)" of the arguments.
struct JoinRequest {
    std::string a;
    std::string b;
    std::string where;
};

// A line's words; UsageError for a quote that is not closed.
std::vector<std::string> lineWords(const std::string& line);
// The pairs of a file; CaveError naming the file (and its line) when it
// cannot be read or a line is not a pair.
std::vector<JoinRequest> joinsFromFile(const std::string& path);

}  // namespace quavin::cli
