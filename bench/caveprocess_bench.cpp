// Processing a cave against its target: the synthetic cave of 500 sections,
// 10,000 shots and 50 loops written as a Survex project, run through cavern,
// extend and dump3d, and read back, in under 2 s. Also the project writer and
// our own projection (the case without Survex) alone, and the cave loaded
// from a library file (the cave view opens from it: target 300 ms in all).
// A timing program: prints each figure and whether it meets its target.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "besttime.h"
#include "caveprocessor.h"
#include "cavestore.h"
#include "survexengine.h"
#include "survexproject.h"
#include "syntheticcave.h"
#include "transferencoder.h"

namespace {

// The cave's sections kept in a fresh library and made into a cave there; its id.
int64_t keepInLibrary(quavin::Library& library, const quavin::cave::Cave& cave) {
    using namespace quavin;
    std::vector<Section> sections;
    for (const cave::CaveSection& s : cave.sections) sections.push_back(s.section);
    const std::vector<uint8_t> bytes = encodeSections(sections, 5);
    DownloadInput input;
    input.bytes = bytes;
    input.decodeYear = 2025;
    library.importDownload(input);
    std::vector<int64_t> ids;
    for (const LibrarySection& s : library.sections()) ids.push_back(s.id);
    CaveStore store(library);
    const int64_t caveId = store.createCave("Synthetic");
    store.addSections(caveId, ids);
    return caveId;
}

}  // namespace

int main() {
    using namespace quavin;
    const cave::Cave cave = test::syntheticCave({500, 10000, 50, 1});

    std::size_t bytes = 0;
    const double write = bestSeconds(5, [&] { bytes = cave::survexProject(cave).text.size(); });
    std::printf("project written: %.1f ms (%zu bytes)\n", write * 1000.0, bytes);

    cave::CaveResult result;
    const double processed =
        bestSeconds(3, [&] { result = quavin::test::processWithSurvex(cave); });
    std::printf(
        "processed with cavern: %.0f ms (target 2000 ms) %s; %zu stations, %zu loops, "
        "worst %.2f%%, closed by Survex: %s\n",
        processed * 1000.0, processed < 2.0 ? "OK" : "MISSED", result.stations.size(),
        result.summary.loops, result.summary.worstMisclosure, result.closedBySurvex ? "yes" : "no");

    cave::SurvexTools none;
    none.cavern = "/nonexistent/cavern";
    const double own =
        bestSeconds(5, [&] { result = quavin::test::processWithSurvex(cave, none); });
    std::printf("placed without Survex: %.1f ms\n", own * 1000.0);

    const auto path = std::filesystem::temp_directory_path() /
                      ("quavin-cave-bench-" + std::to_string(::getpid()) + ".sqlite");
    {
        Library library(path.string());
        const int64_t caveId = keepInLibrary(library, cave);
        CaveStore store(library);
        std::size_t loaded = 0;
        const double load = bestSeconds(5, [&] { loaded = store.load(caveId).sections.size(); });
        std::printf("cave loaded from the library: %.1f ms (%zu sections)\n", load * 1000.0,
                    loaded);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    return 0;
}
