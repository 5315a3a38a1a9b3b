// Building a cave from a script, through the real tool on a real library:
// sections added to a cave (2,500, 5,000 and 10,000: the time must grow in
// step with the count; 10,000 in under 2 s); 1,000 and 4,000 joins given at
// once with `quavin cave join CAVE --from FILE` (1,000 under 2 s, 4,000 at
// most 5 times as long: linear in the joins); every trip calibrated at once
// with `quavin cave calibrate` on 4 and on 400 trips (400 at most 3 times as
// long as 4, one undo step either way). A timing program: prints each figure
// and whether it meets its target.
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

// "J" and three base-36 digits, distinct for up to 46,656 sections.
std::string distinctName(std::size_t i) {
    static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string("J") + digits[(i / 1296) % 36] + digits[(i / 36) % 36] + digits[i % 36];
}

// `count` sections of two 5 m legs over `days` days (a trip each); the
// names repeat every 100 sections unless `distinct` (the cave tells them
// apart with "-2", "-3" ...).
void makeLibrary(const fs::path& path, std::size_t count, bool distinct, std::size_t days = 10) {
    std::vector<quavin::Section> sections(count);
    for (std::size_t i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%02zu", i % 100);
        sections[i].name = distinct ? distinctName(i) : name;
        const int day = static_cast<int>(i % days);
        const std::size_t ofDay = i / days;
        sections[i].dateSurvey = quavin::LocalDateTime::fromCalendar(
            2020 + day / 336, 1 + day / 28 % 12, 1 + day % 28, 8 + static_cast<int>(ofDay / 3600),
            static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60));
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
    // Sections in a row, each joined to the end of the one before.
    double joins1000 = 0.0;
    for (const std::size_t joins : {1000u, 4000u}) {
        const fs::path library = folder / ("join-" + std::to_string(joins) + ".sqlite");
        makeLibrary(library, joins + 1, true);
        cave(library, {"new", "Row"});
        cave(library, {"add", "Row", "--all"});
        const fs::path pairs = folder / "joins.txt";
        {
            std::ofstream file(pairs);
            for (std::size_t i = 1; i <= joins; ++i) {
                file << distinctName(i) << ".0 " << distinctName(i - 1) << ".2\n";
            }
        }
        const double seconds = timed(library, {"join", "Row", "--from", pairs.string()});
        if (joins == 1000) {
            joins1000 = seconds;
            met &= report("1,000 joins at once (quavin cave join --from)", seconds, 2.0);
        } else {
            std::printf("%-52s %9.3f s\n", "4,000 joins at once (quavin cave join --from)",
                        seconds);
            met &=
                report("  4,000 joins / 1,000 joins (linear: about 4)", seconds / joins1000, 5.0);
        }
    }
    // Every trip calibrated at once: one edit, however many trips.
    double trips4 = 0.0;
    for (const std::size_t trips : {4u, 400u}) {
        const fs::path library = folder / ("trips-" + std::to_string(trips) + ".sqlite");
        makeLibrary(library, 2 * trips, true, trips);
        cave(library, {"new", "Trips"});
        cave(library, {"add", "Trips", "--all"});
        const double seconds =
            timed(library, {"calibrate", "Trips", "--declination", "1.5", "--depth", "0.2"});
        const std::string what =
            "every trip calibrated, " + std::to_string(trips) + " trips (quavin cave calibrate)";
        std::printf("%-52s %9.3f s\n", what.c_str(), seconds);
        if (trips == 4) {
            trips4 = seconds;
        } else {
            met &= report("  400 trips / 4 trips (one edit: about 1)", seconds / trips4, 3.0);
        }
    }
    fs::remove_all(folder);
    return met ? 0 : 1;
}
