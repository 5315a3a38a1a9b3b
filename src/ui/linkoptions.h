// quavin-link's command line. It is read before the window toolkit starts, so
// that --help, --version and a usage error work without a display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quavin {

struct LinkOptions {
    bool demo = false;                   // --demo: the built-in simulated instrument
    std::optional<std::string> port;     // --port PATH: this port is the instrument
    std::vector<std::string> files;      // DMP files named on the command line, for the window
    std::optional<std::string> library;  // --library PATH: the survey library to use
    bool noLibrary = false;              // --no-library: keep nothing in it this time
    bool help = false;                   // -h, --help
    bool version = false;                // -v, --version
    std::string error;                   // what was wrong, naming the argument; empty when nothing
};

// Reads the arguments that follow the program's name. The window toolkit's own
// options (-platform NAME, -style NAME, -reverse, ...) are passed over with
// their values: QApplication reads them itself. Stops at the first error.
LinkOptions parseLinkOptions(const std::vector<std::string>& args);

// The --help text.
std::string linkUsage();

}  // namespace quavin
