// Building a cave from a script, through the real tool on a real library:
// sections added to a cave (2,500, 5,000 and 10,000: the time must grow in
// step with the count; 10,000 in under 2 s) and 1,000 joins given at once
// with `quavin cave join CAVE --from FILE` (under 2 s). A timing program:
// prints each figure and whether it meets its target.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library.h"
#include "shotbuilder.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool report(const char* what, double value, double target) {
    const bool met = value < target;
    std::printf("%-52s %9.3f s (target < %g s) %s\n", what, value, target, met ? "ok" : "MISSED");
    return met;
}

// Three letters: "J" and two base-36 digits, distinct for up to 1,296 sections.
std::string distinctName(std::size_t i) {
    static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string("J") + digits[(i / 36) % 36] + digits[i % 36];
}

// `count` sections of two 5 m legs over ten days; the names repeat every 100
// sections unless `distinct` (the cave tells them apart with "-2", "-3" ...).
void makeLibrary(const fs::path& path, std::size_t count, bool distinct) {
    std::vector<quavin::Section> sections(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%02zu", i % 100);
        sections[i].name = distinct ? distinctName(i) : name;
        sections[i].dateSurvey = quavin::LocalDateTime::fromCalendar(
            2025, 3, 1 + static_cast<int>(i % 10), 8, static_cast<int>(i / 10 / 60),
            static_cast<int>(i / 10 % 60));
        sections[i].shots = {quavin::test::leg(5, static_cast<int64_t>(i % 3600), 1, 2),
                             quavin::test::leg(5, 900, 2, 3)};
    }
    quavin::Library library(path.string());
    const std::vector<uint8_t> bytes = quavin::encodeSections(sections, 5);
    quavin::DownloadInput input;
    input.bytes = bytes;
    input.decodeYear = 2025;
    input.instrumentSerial = "QV-BENCH";
    library.importDownload(input);
}

quavin::test::ToolRun cave(const fs::path& library, std::vector<std::string> args) {
    args.insert(args.begin(), {"cave", "--library", library.string()});
    std::fflush(stdout);  // the child must not write our buffer again
    return quavin::test::runTool(QUAVIN_TOOL, args);
}

double timed(const fs::path& library, const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const quavin::test::ToolRun run = cave(library, args);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (run.exitCode != 0) {
        std::printf("  quavin cave %s failed: %s", args[0].c_str(), run.err.c_str());
    } else {
        std::printf("  %s", run.out.substr(0, run.out.find('\n') + 1).c_str());
    }
    return seconds;
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-cavebuild-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    bool met = true;
    for (const std::size_t count : {2500u, 5000u, 10000u}) {
        const fs::path library = folder / ("add-" + std::to_string(count) + ".sqlite");
        makeLibrary(library, count, false);
        cave(library, {"new", "Big"});
        const double seconds = timed(library, {"add", "Big", "--all"});
        const std::string what =
            std::to_string(count) + " sections added to a cave (quavin cave add)";
        if (count == 10000) {
            met &= report(what.c_str(), seconds, 2.0);
        } else {
            std::printf("%-52s %9.3f s\n", what.c_str(), seconds);
        }
    }
    // 1,001 sections in a row, each joined to the end of the one before.
    const fs::path library = folder / "join.sqlite";
    makeLibrary(library, 1001, true);
    cave(library, {"new", "Row"});
    cave(library, {"add", "Row", "--all"});
    const fs::path pairs = folder / "joins.txt";
    {
        std::ofstream file(pairs);
        for (std::size_t i = 1; i <= 1000; ++i) {
            file << distinctName(i) << ".0 " << distinctName(i - 1) << ".2\n";
        }
    }
    met &= report("1,000 joins at once (quavin cave join --from)",
                  timed(library, {"join", "Row", "--from", pairs.string()}), 2.0);
    fs::remove_all(folder);
    return met ? 0 : 1;
}
