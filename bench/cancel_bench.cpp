// Cancel to exit: `quavin download --port PTY --dmp OUT` of a 16 MiB memory
// from the simulated instrument, stopped with SIGINT once a megabyte has
// arrived; measured from the signal to the process gone. Target: under 1 s,
// and nothing saved. Run from the build folder: bench/cancel_bench
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ptyinstrument.h"
#include "samplesurvey.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Run {
    double exitMs = -1;  // from SIGINT to the process gone
    bool saved = false;  // the DMP exists afterwards (it must not)
    int status = 0;
    std::string lastLine;  // what the tool said last
};

// The bytes received so far, from the last progress line on the pipe.
std::size_t receivedSoFar(const std::string& seen) {
    const auto at = seen.rfind("received ");
    if (at == std::string::npos) return 0;
    return std::strtoull(seen.c_str() + at + 9, nullptr, 10);
}

Run cancelOnce(const std::vector<uint8_t>& memory) {
    quavin::FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    // 4 KiB every millisecond: about four seconds for the whole memory.
    quavin::PtyInstrument sim(std::move(emulator), quavin::PtyKnobs{4096, 1ms, {}});
    const std::string out = "/tmp/quavin-cancel-bench-" + std::to_string(::getpid()) + ".dmp";
    ::unlink(out.c_str());

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string port = sim.slavePath();
    const char* argv[] = {QUAVIN_TOOL, "download",  "--port", port.c_str(),
                          "--dmp",     out.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, QUAVIN_TOOL, &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) return {};
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

    std::string seen;
    const auto deadline = Clock::now() + 20s;
    while (receivedSoFar(seen) < (1u << 20) && Clock::now() < deadline) {
        char chunk[512];
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got > 0) seen.append(chunk, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(5ms);
    }
    Run run;
    const auto signalled = Clock::now();
    ::kill(child, SIGINT);
    ::waitpid(child, &run.status, 0);
    run.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    for (char chunk[512];;) {
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    run.lastLine = seen.substr(seen.rfind('\n', seen.size() - 2) + 1);
    ::close(pipeFds[0]);
    run.saved = ::access(out.c_str(), F_OK) == 0;
    ::unlink(out.c_str());
    return run;
}

}  // namespace

int main() {
    const auto memory = quavin::sampleTransferBuffer(22000, 21, 7);
    std::printf("memory: %.1f MiB\n", static_cast<double>(memory.size()) / (1 << 20));
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const Run run = cancelOnce(memory);
        std::printf("run %d: SIGINT to exit %.1f ms, exit code %d, saved: %s\n", i + 1, run.exitMs,
                    WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1,
                    run.saved ? "YES (wrong)" : "no");
        std::printf("  it said: %s", run.lastLine.c_str());
        if (run.exitMs < 0 || run.saved) return 1;
        times.push_back(run.exitMs);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.1f ms, worst %.1f ms (target < 1000 ms)\n", times[times.size() / 2],
                times.back());
    return times.back() < 1000 ? 0 : 1;
}
