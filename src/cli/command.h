// One subcommand of the quavin tool. Exit codes: 0 success, 1 failure,
// 2 bad usage (the usage text goes to standard error).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quavin::cli {

enum ExitCode { kOk = 0, kFailure = 1, kUsage = 2 };

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the tool's own usage text
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// The subcommands, each defined in its own file.
int runDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSvg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quavin::cli
