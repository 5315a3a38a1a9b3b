// Automatic declination on a large cave: the synthetic cave of 500 sections,
// 10,000 shots and 50 loops, fixed in UTM 33N, its sections in five trips on
// five days with automatic declination, processed (cavern, extend and dump3d
// included) against the 2 s target. For comparison, cavern alone on the same
// project with `*declination auto` declared in every survey, as the project
// once was, and whether both give the same positions.
// A timing program: prints each figure and whether it meets its target.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "besttime.h"
#include "caveprocessor.h"
#include "survexengine.h"
#include "survexproject.h"
#include "syntheticcave.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrips = 5;

quavin::cave::Cave automaticCave() {
    using namespace quavin;
    cave::Cave cave = test::syntheticCave({500, 10000, 50, 1});
    cave.trips.clear();
    for (int t = 0; t < kTrips; ++t) {
        cave::Trip trip;
        trip.id = t + 1;
        trip.date = LocalDateTime::fromCalendar(2025, 3, 3 + t * 7, 9, 0, 0);
        trip.calibration.declination = cave::Calibration::Declination::Auto;
        cave.trips.push_back(trip);
    }
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        cave::CaveSection& section = cave.sections[i];
        const int t = static_cast<int>(i * kTrips / cave.sections.size());
        section.tripId = t + 1;
        const LocalDateTime& was = section.section.dateSurvey;
        section.section.dateSurvey =
            LocalDateTime::fromCalendar(2025, 3, 3 + t * 7, was.hour, was.minute, 0);
    }
    cave::FixedPoint& entrance = cave.fixedPoints.front();
    entrance.kind = cave::FixedPoint::Kind::Coordinates;
    entrance.epsg = 32633;
    entrance.x = 412345.0;
    entrance.y = 5234567.0;
    entrance.z = 800.0;
    return cave;
}

// The project with `*declination auto X Y Z` after every survey's date
// instead of once at the top.
std::string declaredPerSurvey(const std::string& text) {
    const std::string declaration = "*declination auto ";
    const std::size_t at = text.find(declaration);
    if (at == std::string::npos) return text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view row(text.data() + start, end - start);
        if (row == line) continue;
        out.append(row);
        out += '\n';
        if (row.starts_with("*date ")) out += line + '\n';
    }
    return out;
}

// cavern on the project in `folder`, then dump3d's stations: the listing, or "" on failure.
std::string cavernStations(const fs::path& folder, const std::string& name) {
    const std::string command = "cd '" + folder.string() + "' && cavern -q " + name +
                                ".svx >/dev/null 2>&1 && dump3d " + name +
                                ".3d 2>/dev/null | grep '^NODE' | sort > " + name + ".nodes";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(folder / (name + ".nodes"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
    using namespace quavin;
    const cave::Cave cave = automaticCave();
    std::size_t shots = 0;
    for (const cave::CaveSection& s : cave.sections) shots += s.section.shots.size();

    cave::CaveResult result;
    const double processed =
        bestSeconds(3, [&] { result = quavin::test::processWithSurvex(cave); });
    std::printf(
        "%zu sections, %zu shots, %d trips, automatic declination: processed with cavern in "
        "%.0f ms (target 2000 ms) %s; closed by Survex: %s\n",
        cave.sections.size(), shots, kTrips, processed * 1000.0, processed < 2.0 ? "OK" : "MISSED",
        result.closedBySurvex ? "yes" : "no");

    const fs::path folder =
        fs::temp_directory_path() / ("quavin-declination-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string once = cave::survexProject(cave).text;
    std::ofstream(folder / "once.svx") << once;
    std::ofstream(folder / "each.svx") << declaredPerSurvey(once);
    std::string onceNodes;
    std::string eachNodes;
    const double onceSeconds = bestSeconds(1, [&] { onceNodes = cavernStations(folder, "once"); });
    const double eachSeconds = bestSeconds(1, [&] { eachNodes = cavernStations(folder, "each"); });
    std::printf(
        "cavern and dump3d alone: declared once %.0f ms, declared in each survey %.0f ms; "
        "same positions: %s\n",
        onceSeconds * 1000.0, eachSeconds * 1000.0,
        !onceNodes.empty() && onceNodes == eachNodes ? "yes" : "NO");
    fs::remove_all(folder);
    return 0;
}
