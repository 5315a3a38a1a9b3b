// The extended profile of synthetic caves of 10,000 and 100,000 legs (one
// loop per 200 legs): ours from cavern's adjusted positions, and Survex's
// extend on cavern's .3d file of the same cave beside it. A timing program:
// `extendedprofile_bench [legs...] [--no-extend]`; extend gets at most 900 s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "besttime.h"
#include "caveprocessor.h"
#include "extendedprofile.h"
#include "survexproject.h"
#include "syntheticcave.h"

namespace {

// The command runs through the shell; its wall-clock duration is returned and its exit status
// handed back through status.
double wallSeconds(const std::string& command, int& status) {
    const auto start = std::chrono::steady_clock::now();
    status = std::system(command.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(int legs, bool runExtend) {
    using namespace quavin;
    // One section per 20 legs and one loop per 200: 10,000 legs gives 500 sections and 50 loops.
    const int sections = legs / 20;
    const cave::Cave cave = test::syntheticCave({sections, legs, legs / 200, 1});
    cave::SurvexTools tools;
    // With extendedProfile off, processCave leaves the profile out, so ours is timed on its own
    // below.
    tools.extendedProfile = false;
    const auto processStart = std::chrono::steady_clock::now();
    const cave::CaveResult result = cave::processCave(cave, tools);
    // Timed once, unlike our profile, which takes the best of five runs.
    const double processed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
    std::printf("%d legs, %d loops: cavern and dump3d %.1f s (closed by Survex: %s)\n",
                static_cast<int>(result.legs.size()), legs / 200, processed,
                result.closedBySurvex ? "yes" : "no");

    cave::ExtendedProfile profile;
    // profile is assigned in each run, so it holds a result for the counts printed below.
    const double ours =
        bestSeconds(5, [&] { profile = cave::extendedProfile(result.stations, result.legs); });
    std::printf("  ours: %.1f ms, %zu loops broken, %zu part(s)\n", ours * 1000.0, profile.breaks,
                profile.parts);
    if (!runExtend) return;

    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-profile-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // The temporary stream is flushed and closed at the end of this statement, before cavern reads
    // the file.
    std::ofstream(folder / "cave.svx") << cave::survexProject(cave).text;
    int status = 0;
    // cavern's duration is dropped and its status overwritten by the next call; only extend's
    // status is reported.
    wallSeconds("cd " + folder.string() + " && cavern cave.svx >/dev/null 2>&1", status);
    const double extend = wallSeconds(
        "cd " + folder.string() + " && timeout 900 extend cave.3d extended.3d >/dev/null 2>&1",
        status);
    std::printf("  extend: %.1f s (%s)\n", extend,
                status == 0 ? "finished" : "did not finish: killed after 900 s or failed");
    // Removes the project, cavern's .3d and extend's output together.
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool runExtend = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-extend") {
            runExtend = false;
        } else {
            // Any other argument is read as a leg count with atoi, which gives 0 for non-numeric
            // text.
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    // Without sizes on the command line, both default cave sizes are measured.
    if (sizes.empty()) sizes = {10000, 100000};
    for (const int legs : sizes) measure(legs, runExtend);
    return 0;
}
