// Workbook export of a full download: 100,000 shots as 1,000 sections of 100
// (sheets built in memory) and as 200 sections of 500 (sheets streamed).
// Compare with xlsxwriter_baseline.py, which writes the same cells in Python.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "excelexport.h"

namespace {

// Every field is a modulus of the shot index k, so cells vary without randomness; names repeat
// every 100 sections, P0 to P99.
quavin::SectionList survey(int sections, int shotsPerSection) {
    quavin::SectionList list;
    for (int s = 0; s < sections; ++s) {
        quavin::Section section;
        section.name = "P" + std::to_string(s % 100);
        section.dateSurvey = quavin::LocalDateTime{2023, 6, 5, 14, 30};
        for (int k = 0; k < shotsPerSection; ++k) {
            quavin::Shot shot;
            // Lengths cycle 0.00 to 29.99; k = 150 gives 150 / 100.0 = 1.5.
            shot.length = (k % 3000) / 100.0;
            shot.depthIn = k / 100.0;
            shot.depthOut = (k + 7) / 100.0;
            // Headings stay within 0 to 3599; pitches within -450 to 449 and -350 to 349.
            shot.headingIn = (k * 37) % 3600;
            shot.headingOut = (k * 41) % 3600;
            shot.pitchIn = k % 900 - 450;
            shot.pitchOut = k % 700 - 350;
            shot.temperature = 150 + k % 100;
            shot.hour = k % 24;
            shot.minute = k % 60;
            shot.second = k % 60;
            shot.marker = k % 256;
            shot.left = 1.25;
            shot.right = 0.5;
            shot.up = 2.0;
            shot.down = 0.75;
            section.shots.push_back(shot);
        }
        list.sections.push_back(std::move(section));
    }
    return list;
}

void exportShots(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const int shots = static_cast<int>(state.range(1));
    // The list is built before the loop, so only the export is timed.
    const quavin::SectionList list = survey(sections, shots);
    const auto path = std::filesystem::temp_directory_path() / "quavin_bench_export.xlsx";
    // Every iteration writes the same temporary path; the file is removed once, after the loop.
    for (auto _ : state) quavin::exportAsExcel(list, path.string());
    std::filesystem::remove(path);
    // kIsIterationInvariantRate multiplies the shot count by the iterations and divides by time,
    // giving shots per second; both argument pairs export 100,000 shots.
    state.counters["shots/s"] = benchmark::Counter(static_cast<double>(sections) * shots,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// Each pair is {sections, shots per section}.
BENCHMARK(exportShots)->Args({1000, 100})->Args({200, 500})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
