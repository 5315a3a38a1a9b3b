// quavin: the command-line companion of Quavin Link.
#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"
#include "quavinversion.h"

namespace quavin::cli {
namespace {

// A new command is one row here: its name, a line for `quavin --help`, its
// usage text and its run function (declared in command.h).
constexpr std::array kCommands{
    Command{"decode", "decode a DMP file and print its sections", &decodeUsage, &runDecode},
    Command{"svg", "print the SVG sketch of a section of a DMP file, or write them all", &svgUsage,
            &runSvg},
    Command{"export", "write the sections of DMP files to a workbook or survey-software files",
            &exportUsage, &runExport},
    Command{"download", "download the instrument's survey memory and write DMP and exports",
            &downloadUsage, &runDownload},
    Command{"library", "list, import, export and check the survey library", &libraryUsage,
            &runLibrary},
    Command{"cave", "build caves from library sections, process them with Survex, export them",
            &caveUsage, &runCave},
    Command{"correct", "correct, revert, list, undo and redo corrections of library sections",
            &correctUsage, &runCorrect},
    Command{"send", "send commands to the instrument and print its answers", &sendUsage, &runSend},
    Command{"settings", "print the instrument's settings, or change one", &settingsUsage,
            &runSettings},
    Command{"sim", "run the simulated instrument on a pseudo-terminal", &simUsage, &runSim},
};

// Lists each command of kCommands with its summary. It goes to stdout for --help and to stderr
// when the call was wrong.
void printToolUsage(std::ostream& err) {
    err << "usage: quavin <command> [options]\n\ncommands:\n";
    for (const auto& command : kCommands) {
        err << "  " << command.name << "  " << command.summary << '\n';
    }
    err << "\nquavin <command> --help shows the options of a command;"
           " quavin --version shows the version.\n";
}

// --help or -h anywhere among a command's arguments asks for help, even after other options or in
// the place of a value.
bool asksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

// Runs one command: help first, then the UTF-8 check and its run function, turning exceptions into
// exit codes.
int runCommand(const Command& command, const std::vector<std::string>& args) {
    // Help is answered before the UTF-8 check, so --help works even beside arguments that are not
    // UTF-8.
    if (asksForHelp(args)) {
        std::cout << command.usage();
        return kOk;
    }
    try {
        requireUtf8(args);  // names, notes and paths alike
        return command.run(args, std::cout, std::cerr);
    } catch (const UsageError& error) {
        std::cerr << command.usage() << "\nquavin " << command.name << ": " << error.what() << '\n';
        return kUsage;
    } catch (const std::exception& error) {
        // What no command foresaw (a library altered by hand, memory that ran
        // out) ends the command with its reason, never with an abort.
        std::cerr << "quavin " << command.name << ": " << error.what() << '\n';
        return kFailure;
    }
}

}  // namespace
}  // namespace quavin::cli

int main(int argc, char** argv) {
    using namespace quavin::cli;
    // With no command at all, the tool's usage goes to stderr with the usage exit status.
    if (argc < 2) {
        printToolUsage(std::cerr);
        return kUsage;
    }
    const std::string name = argv[1];
    // The top-level --help and --version are recognised only as the first argument; after a
    // command name, --help goes to that command.
    if (name == "--help" || name == "-h") {
        printToolUsage(std::cout);
        return kOk;
    }
    if (name == "--version") {
        std::cout << "quavin " << quavin::versionText() << '\n';
        return kOk;
    }
    // The command's arguments start after its name.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Names are matched exactly against kCommands, and the first match runs.
    for (const auto& command : kCommands) {
        if (command.name == name) return runCommand(command, args);
    }
    std::cerr << "quavin: unknown command '" << name << "'\n";
    printToolUsage(std::cerr);
    return kUsage;
}
