/*
 * Turns quavin-link's argument list into LinkOptions in one pass from left to right, and gives the
 * help text. The program's own long options are matched whole. Any other word starting with a dash
 * is taken as a window-toolkit option: it is skipped, with its value if it takes one, or reported
 * as unknown. Words without a dash are files, and so is everything after "--". The first error
 * stops the pass, and what was read before it stays in place.
 */
#include "linkoptions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quavin {
namespace {

// The options QApplication takes from the command line; they may be written
// with one dash or two, and those with a value also as -name=value.
constexpr std::array<std::string_view, 12> kToolkitOptionsWithValue{
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "qwindowicon",
    "qwindowtitle",    "style",
    "stylesheet",      "session",
    "display",         "geometry"};
constexpr std::array<std::string_view, 6> kToolkitFlags{"reverse", "nograb",      "dograb",
                                                        "sync",    "widgetcount", "qmljsdebugger"};

// A linear search, over a dozen names at most.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "-style", "--style" or "-style=fusion" -> "style"; "" when arg is no option.
std::string_view optionName(std::string_view arg) {
    // A lone "-", or any word not starting with a dash, is no option, so it falls through to the
    // files.
    if (arg.size() < 2 || arg[0] != '-') return {};
    // "--style=x" and "-style=x" both give "style"; "---x" loses only two dashes and keeps "-x".
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    return arg.substr(0, arg.find('='));
}

}  // namespace

LinkOptions parseLinkOptions(const std::vector<std::string>& args) {
    LinkOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--" ends option reading: every later word is a file, even one such as "-v".
        if (arg == "--") {
            options.files.insert(options.files.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (arg == "-h" || arg == "--help" || arg == "-?") {
            options.help = true;
        } else if (arg == "-v" || arg == "--version") {
            options.version = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--port" || arg.starts_with("--port=")) {
            std::string path;
            // "--port" as the last word leaves path empty, so it fails below just as "--port="
            // does.
            if (arg == "--port") {
                if (i + 1 < args.size()) path = args[++i];
            } else {
                path = arg.substr(std::string_view("--port=").size());
            }
            if (path.empty()) {
                options.error = "--port: needs the path of a serial port";
                break;
            }
            // A second --port replaces the first, and the same holds for --library below.
            options.port = path;
        } else if (arg == "--library" || arg.starts_with("--library=")) {
            std::string path;
            if (arg == "--library") {
                if (i + 1 < args.size()) path = args[++i];
            } else {
                path = arg.substr(std::string_view("--library=").size());
            }
            if (path.empty()) {
                options.error = "--library: needs the path of a library file";
                break;
            }
            options.library = path;
        } else if (arg == "--no-library") {
            options.noLibrary = true;
        } else if (const std::string_view name = optionName(arg); !name.empty()) {
            if (listed(kToolkitOptionsWithValue, name)) {
                // "-style fusion" skips "fusion" as its value; "-style=fusion" skips nothing. As
                // the last word it just ends the loop.
                if (arg.find('=') == std::string::npos) ++i;  // its value follows
            } else if (!listed(kToolkitFlags, name)) {
                options.error = "unknown option " + arg;
                break;
            }
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

std::string linkUsage() {
    return "usage: quavin-link [--demo | --port PATH] [--library PATH | --no-library] "
           "[FILE.dmp...]\n"
           "Downloads, shows and exports the surveys of a Quavin over its USB serial port.\n"
           "\n"
           "  (no option)   find the instrument among the serial ports by its USB product name\n"
           "  --port PATH   use PATH as the instrument's port\n"
           "  --demo        use the built-in simulated instrument, preloaded with a sample survey\n"
           "  --library PATH  keep downloads in the survey library PATH (else $QUAVIN_LIBRARY,\n"
           "                else library.sqlite in the per-user data folder)\n"
           "  --no-library  keep nothing in the library this time\n"
           "  FILE.dmp      survey files to open in the window\n"
           "  -h, --help    show this text\n"
           "  -v, --version show the version\n"
           "\n"
           "The window toolkit's options (-platform NAME, -style NAME, ...) are accepted too.\n";
}

}  // namespace quavin
