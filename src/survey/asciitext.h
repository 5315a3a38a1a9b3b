// ASCII-only text rules for names and paths: file extensions and survey names
// compare letters without regard to case, and only the 26 ASCII letters fold
// (a UTF-8 name is never changed byte by byte).
#pragma once

#include <string>
#include <string_view>

namespace quavin {

// The text with A-Z turned into a-z; every other byte as it is.
std::string asciiLower(std::string_view text);

// True when text ends with suffix, ASCII letters compared without case.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix);

// The path with the extension appended, unless it already ends with it in any
// letter case ("cave.DMP" stays, "cave.dm" becomes "cave.dm.dmp").
std::string withExtension(std::string path, std::string_view extension);

}  // namespace quavin
