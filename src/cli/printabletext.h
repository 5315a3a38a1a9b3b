// Text from a download or a file shown on a terminal: a section's name may
// hold any byte 0..127, and a name or path with an escape or a line break
// must not reset the terminal or forge a line.
#pragma once

#include <string>
#include <string_view>

namespace quavin::cli {

// A section's name with every byte outside printable ASCII as \xNN.
std::string printableName(std::string_view name);

// Any text (UTF-8 kept as it is) with its control characters as \xNN.
std::string printableText(std::string_view text);

}  // namespace quavin::cli
