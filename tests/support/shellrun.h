// Runs a shell command for tests that check our files with the programs that
// read them (cavern, dump3d, therion), keeping its exit status and output.
#pragma once

#include <cstdio>
#include <string>

namespace quavin::test {

struct ShellRun {
    int status;          // as pclose returns it; -1 when the command could not start
    std::string output;  // standard output and error together
};

inline ShellRun shell(const std::string& command) {
    ShellRun run{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    run.status = ::pclose(pipe);
    return run;
}

// Whether program is on the PATH.
inline bool installed(const std::string& program) {
    return shell("command -v " + program + " >/dev/null").status == 0;
}

}  // namespace quavin::test
