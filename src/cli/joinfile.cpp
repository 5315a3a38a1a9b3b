#include "joinfile.h"

#include <fstream>

#include "arguments.h"
#include "cavestore.h"

namespace quavin::cli {
namespace {

// A file of pairs this long holds a million joins: a longer one is not a list
// of pairs (a device such as /dev/zero would be read for ever).
constexpr std::size_t kMaxJoinFileBytes = 16 * 1024 * 1024;

// The file whole; CaveError when it cannot be read or is too long.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw CaveError("Cannot read " + path + ": nothing was joined.");
    std::string text;
    char block[65536];
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxJoinFileBytes) {
            throw CaveError(path + " is longer than " +
                            std::to_string(kMaxJoinFileBytes / (1024 * 1024)) +
                            " MiB: not a file of pairs of stations; nothing was joined.");
        }
    }
    if (file.bad()) throw CaveError("Cannot read " + path + ": nothing was joined.");
    return text;
}

// The lines of a text, whatever its line ends (LF, CR LF or CR); a UTF-8 byte
// order mark before the first is left out.
std::vector<std::string> linesOf(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace

// A line of a --from file: its words, a word in double quotes keeping its
// blanks; a '#' outside quotes starts a comment that runs to the line's end.
std::vector<std::string> lineWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw UsageError("a quote is not closed");
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r#", i);
        words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? line.size() : end;
    }
    return words;
}

std::vector<JoinRequest> joinsFromFile(const std::string& path) {
    std::vector<JoinRequest> requests;
    const std::vector<std::string> lines = linesOf(fileText(path));
    for (std::size_t number = 1; number <= lines.size(); ++number) {
        const std::string& line = lines[number - 1];
        const std::string where = path + " line " + std::to_string(number);
        std::vector<std::string> words;
        try {
            words = lineWords(line);
        } catch (const UsageError& error) {
            throw CaveError(where + ": " + error.what() + "; nothing was joined.");
        }
        if (words.empty()) continue;
        if (words.size() != 2) {
            throw CaveError(where + ": expected two stations (\"P04.0 P03.7\"), not \"" + line +
                            "\"; nothing was joined.");
        }
        requests.push_back({words[0], words[1], where});
    }
    if (requests.empty()) {
        throw CaveError(path + " holds no pair of stations (two a line, \"P04.0 P03.7\"): " +
                        "nothing was joined.");
    }
    return requests;
}

}  // namespace quavin::cli
