// One command of the quavin tool. Exit codes: 0 success, 1 failure, 2 bad usage
// (the usage text and the wrong argument go to standard error).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

namespace quavin::cli {

enum ExitCode { kOk = 0, kFailure = 1, kUsage = 2 };

// A row of the tool's command table (main.cpp). The tool answers --help with
// usage() and a UsageError thrown by run with usage() and the error, so run
// sees neither.
struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the tool's own usage text
    std::string (*usage)();
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// The commands, each defined in its own file.
std::string decodeUsage();
int runDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string svgUsage();
int runSvg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string exportUsage();
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string downloadUsage();
int runDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string sendUsage();
int runSend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string settingsUsage();
int runSettings(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string libraryUsage();
int runLibrary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string correctUsage();
int runCorrect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string simUsage();
int runSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quavin::cli
