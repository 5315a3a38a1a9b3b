/*
 * Folds ASCII letters and tests suffixes without regard to case; withExtension uses that test to
 * add an extension only when it is missing.
 */
#include "asciitext.h"

namespace quavin {
namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowerAscii(c);
    return lower;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // A suffix longer than the text cannot match, and this check keeps substr in range; an empty
    // suffix always matches.
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lowerAscii(tail[i]) != lowerAscii(suffix[i])) return false;
    }
    return true;
}

std::string withExtension(std::string path, std::string_view extension) {
    if (!endsWithIgnoringCase(path, extension)) path += extension;
    return path;
}

}  // namespace quavin
