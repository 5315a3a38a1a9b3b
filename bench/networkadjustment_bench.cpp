// The program's own network adjustment on grid networks of known geometry
// (tests/support/gridnetwork.h, the instrument's noise): 10,080 shots with 49
// loops and 102,000 shots with 2,500 loops (450 m cells), each adjusted, its
// readings tested for blunders; wall and CPU time, peak memory. Target: the
// 100,000-shot network in under 5 s and under 1 GB. A timing program.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string_view>

#include "gridnetwork.h"
#include "networkadjustment.h"

namespace {

using namespace quavin;
using namespace quavin::cave;

// User plus system CPU time of the whole process so far, in seconds. run() takes the difference of
// two readings, so only the adjustment and the blunder search are counted.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Each section of n shots adds n + 1 stations, numbered consecutively in section order. The map
// from (section id, station position) to that number lets the joins refer to the same stations.
AdjustmentInput networkOf(const test::GridNetwork& grid) {
    AdjustmentInput input;
    std::map<std::pair<int64_t, int>, std::size_t> index;
    for (const CaveSection& section : grid.cave.sections) {
        const auto& shots = section.section.shots;
        for (std::size_t k = 0; k <= shots.size(); ++k) {
            index[{section.sectionId, static_cast<int>(k)}] = input.stations++;
        }
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const double dz = shots[k].depthIn - shots[k].depthOut;
            // Horizontal length by Pythagoras: a length of 5 with dz of 3 gives 4. The clamp turns
            // a depth change larger than the length into 0 instead of NaN.
            const double flat =
                std::sqrt(std::max(0.0, shots[k].length * shots[k].length - dz * dz));
            // Headings are in tenths of a degree: 900 becomes pi/2, so the leg points due east
            // (sin 1, cos 0).
            const double h =
                static_cast<double>(shots[k].headingOut) / 10.0 * std::numbers::pi / 180.0;
            input.legs.push_back({index[{section.sectionId, static_cast<int>(k)}],
                                  index[{section.sectionId, static_cast<int>(k) + 1}],
                                  {flat * std::sin(h), flat * std::cos(h), dz}});
        }
    }
    for (const Join& join : grid.cave.joins) {
        input.joins.push_back(
            {index[{join.a.sectionId, join.a.station}], index[{join.b.sectionId, join.b.station}]});
    }
    // Only the first station is fixed, at the origin and at the first fixed point's height.
    // fixedPoints must not be empty here, since front() on an empty list is undefined.
    input.fixes.push_back({0, {0.0, 0.0, grid.cave.fixedPoints.front().z}});
    return input;
}

void run(int cells, int legsPerEdge) {
    test::GridNetworkOptions options;
    options.cellsEast = options.cellsNorth = cells;
    options.legsPerEdge = legsPerEdge;
    options.cell = 450.0;
    const test::GridNetwork grid = test::gridNetwork(options);
    const AdjustmentInput input = networkOf(grid);
    // The clock starts after the grid is built and converted, so neither step is timed.
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpuSeconds();
    const Adjustment adjustment = adjustNetwork(input);
    const BlunderReport report = findBlunders(input, adjustment);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is in kilobytes on Linux and is the process peak so far, so the second network's
    // figure also covers memory used by the first.
    std::printf(
        "%zu shots, %zu loops: adjusted in %d steps and %zu readings tested in %.2f s wall, "
        "%.2f s CPU; %zu suspects; peak memory %ld MB\n",
        input.legs.size(), adjustment.redundancy / 3, adjustment.iterations, report.tested, wall,
        cpuSeconds() - cpu, report.suspects.size(), u.ru_maxrss / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    // 7 by 7 cells give 49 loops and 8 x 7 x 2 = 112 edges; at 90 legs each that is 10,080 shots.
    // 50 by 50 cells give 51 x 50 x 2 = 5,100 edges, and 102,000 shots at 20 legs.
    run(7, 90);
    if (argc < 2 || std::string_view(argv[1]) != "--small") run(50, 20);
    return 0;
}
