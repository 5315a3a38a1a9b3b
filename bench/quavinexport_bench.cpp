// `quavin export` as a user runs it: the whole process, from start to exit,
// exporting the 16 MiB sample (some 22,000 sections of 21 shots) saved as a
// DMP file, once per text format. The figure is bytes of text written per
// second of the process's wall time; the target is 50 MB/s for each format.
//
// usage: quavinexport_bench [PATH-TO-quavin] [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmpformat.h"
#include "samplesurvey.h"

namespace {

namespace fs = std::filesystem;

struct Run {
    double wall = -1.0;  // seconds; negative when the process failed
    double cpu = 0.0;    // user + system seconds of the process
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One `quavin export SAMPLE --FORMAT OUT` into a new file. The CPU time is
// reported beside the wall time because a machine shared with other work
// stretches the wall time by however long the process waited for a core.
Run runExport(const std::string& quavin, const fs::path& sample, const std::string& option,
              const fs::path& out) {
    fs::remove(out);
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(quavin.c_str(), quavin.c_str(), "export", sample.c_str(), option.c_str(),
                out.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {elapsed.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string quavin = argc > 1 ? argv[1] : QUAVIN_TOOL;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path folder =
        fs::temp_directory_path() / ("quavinexport_bench." + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path sample = folder / "sample.dmp";
    {
        std::ofstream(sample, std::ios::binary)
            << quavin::dmpText(quavin::sampleTransferBuffer(22000, 21, 2025));
    }
    std::printf("sample %s: %.1f MB of DMP text\n", sample.c_str(),
                static_cast<double>(fs::file_size(sample)) / 1e6);
    const struct {
        const char* option;
        const char* file;
    } formats[] = {
        {"--svx", "out.svx"}, {"--th", "out.th"}, {"--dat", "out.dat"}, {"--csv", "out.csv"}};
    int failures = 0;
    for (const auto& format : formats) {
        const fs::path out = folder / format.file;
        std::vector<double> walls;
        std::vector<double> cpus;
        for (int i = 0; i < runs; ++i) {
            const Run run = runExport(quavin, sample, format.option, out);
            if (run.wall < 0) {
                std::printf("%-6s quavin export failed\n", format.option);
                ++failures;
                break;
            }
            walls.push_back(run.wall);
            cpus.push_back(run.cpu);
        }
        if (walls.empty()) continue;
        std::sort(walls.begin(), walls.end());
        std::sort(cpus.begin(), cpus.end());
        const double mb = static_cast<double>(fs::file_size(out)) / 1e6;
        const double wall = walls[walls.size() / 2];
        std::printf(
            "%-6s %5.1f MB text  wall: median %5.0f ms, best %5.0f ms, %5.1f MB/s (median), "
            "%5.1f MB/s (best)  cpu: median %5.0f ms, %5.1f MB/s\n",
            format.option, mb, wall * 1e3, walls.front() * 1e3, mb / wall, mb / walls.front(),
            cpus[cpus.size() / 2] * 1e3, mb / cpus[cpus.size() / 2]);
    }
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
