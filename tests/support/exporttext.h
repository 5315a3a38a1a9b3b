// Reading an export's text in tests: its lines, and its lines with the
// comments taken out, so that two exports can be compared on what a survey
// program reads.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace quavin::test {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines with each comment (from `start` on) taken out, blank ones dropped.
inline std::vector<std::string> withoutComments(const std::string& text, char start) {
    std::vector<std::string> kept;
    for (std::string line : linesOf(text)) {
        line = line.substr(0, line.find(start));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) kept.push_back(line);
    }
    return kept;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace quavin::test
