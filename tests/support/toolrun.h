// Runs a built program as a user would, through the shell, and captures its
// exit code, standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quavin::test {

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `args` is shell text appended to the quoted program path (quote paths in it).
inline ToolRun runTool(const std::string& program, const std::string& args) {
    namespace fs = std::filesystem;
    static int runs = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++runs);
    const fs::path out = fs::temp_directory_path() / ("quavin-tool-out-" + tag);
    const fs::path err = fs::temp_directory_path() / ("quavin-tool-err-" + tag);
    const std::string command = "'" + program + "' " + args + " >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    const int status = std::system(command.c_str());
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

}  // namespace quavin::test
