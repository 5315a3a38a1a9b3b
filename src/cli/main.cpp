// quavin: the command-line companion of Quavin Link.
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"

namespace quavin::cli {
namespace {

constexpr std::array kCommands{
    Command{"decode", "decode a DMP file and print its sections", &runDecode},
    Command{"svg", "print the SVG sketch of a section of a DMP file, or write them all", &runSvg},
    Command{"export", "write the sections of DMP files to a workbook or survey-software files",
            &runExport},
    Command{"download", "download the instrument's survey memory and write DMP and exports",
            &runDownload},
    Command{"send", "send commands to the instrument and print its answers", &runSend},
    Command{"sim", "run the simulated instrument on a pseudo-terminal", &runSim},
};

void printUsage(std::ostream& err) {
    err << "usage: quavin <command> [options]\n\ncommands:\n";
    for (const auto& command : kCommands) {
        err << "  " << command.name << "  " << command.summary << '\n';
    }
    err << "\nquavin <command> --help shows the options of a command.\n";
}

}  // namespace
}  // namespace quavin::cli

int main(int argc, char** argv) {
    using namespace quavin::cli;
    if (argc < 2) {
        printUsage(std::cerr);
        return kUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        printUsage(std::cout);
        return kOk;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& command : kCommands) {
        if (command.name == name) return command.run(args, std::cout, std::cerr);
    }
    std::cerr << "quavin: unknown command '" << name << "'\n";
    printUsage(std::cerr);
    return kUsage;
}
