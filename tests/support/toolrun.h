// Runs a built program as a user would and captures its exit code, standard
// output and standard error: through the shell (arguments as shell text) or
// directly (arguments as a list, no descriptor of the test inherited: a child
// that kept a pseudo-terminal's master open would keep a "pulled" cable
// connected). SimProcess runs "quavin sim" as its own process. slurp() is the
// one file reader of the tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    const std::string command =
        "'" + program + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// `args` as the program's argument list, without a shell; the child closes
// every descriptor but its output files.
inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    static int runs = 0;
    const std::string tag = std::to_string(::getpid()) + "-list-" + std::to_string(++runs);
    const fs::path out = fs::temp_directory_path() / ("quavin-tool-out-" + tag);
    const fs::path err = fs::temp_directory_path() / ("quavin-tool-err-" + tag);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) ::_exit(126);
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
        ::close_range(3, ~0U, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

// "quavin sim" as its own process, stopped with SIGTERM as a user would.
class SimProcess {
public:
    // `tool` is the quavin program; `memoryFile` its --memory, or none for the sample.
    SimProcess(const std::string& tool, const std::string& memoryFile = {}) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close_range(3, ~0U, 0);
            if (memoryFile.empty()) {
                ::execl(tool.c_str(), tool.c_str(), "sim", nullptr);
            } else {
                ::execl(tool.c_str(), tool.c_str(), "sim", "--memory", memoryFile.c_str(), nullptr);
            }
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        char line[256] = {};
        if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
            path_ = line;
            if (!path_.empty() && path_.back() == '\n') path_.pop_back();
        }
    }
    ~SimProcess() {
        if (pid_ > 0 && !stopped_) stop();
        if (out_ != nullptr) std::fclose(out_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal it serves, from the first line it printed.
    const std::string& path() const { return path_; }
    // The exit code after SIGTERM, or -1 when it did not exit normally.
    int stop() {
        stopped_ = true;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string path_;
    bool stopped_ = false;
};

}  // namespace quavin::test
