// The whole-cave exports of the synthetic cave (500 sections, 10,000 shots,
// 50 loops): the Therion files, the Compass project and the printed map, each
// from the values in memory to the bytes of its files.
// A timing program: prints each figure.
#include <chrono>
#include <cstdio>
#include <functional>

#include "besttime.h"
#include "cavecompass.h"
#include "cavemap.h"
#include "cavepdf.h"
#include "caveprocessor.h"
#include "cavesvg.h"
#include "cavetherion.h"
#include "survexengine.h"
#include "syntheticcave.h"

namespace {

std::size_t totalBytes(const std::vector<quavin::cave::ExportFile>& files) {
    std::size_t bytes = 0;
    for (const auto& file : files) bytes += file.bytes.size();
    return bytes;
}

}  // namespace

int main() {
    using namespace quavin;
    const cave::Cave cave = test::syntheticCave({500, 10000, 50, 1});
    std::size_t bytes = 0;

    const double therion =
        bestSeconds(5, [&] { bytes = totalBytes(cave::caveTherionFiles(cave, 500)); });
    std::printf("therion files: %.1f ms (%zu bytes)\n", therion * 1000.0, bytes);

    std::size_t files = 0;
    const double compass = bestSeconds(5, [&] {
        const auto written = cave::caveCompassFiles(cave);
        files = written.size();
        bytes = totalBytes(written);
    });
    std::printf("compass project: %.1f ms (%zu files, %zu bytes)\n", compass * 1000.0, files,
                bytes);

    // The map is drawn from processed positions; processing is not timed here.
    const cave::CaveResult result = quavin::test::processWithSurvex(cave);
    for (const cave::MapScale scale : {cave::MapScale::OneTo500, cave::MapScale::OneTo2000}) {
        const cave::MapSheet sheet = cave::mapSheet(result, scale);
        std::size_t pages = 0;
        try {
            const double map =
                bestSeconds(5, [&] { bytes = cave::caveMapPdf(cave, result, scale).size(); });
            std::printf(
                "map 1:%d: %.1f ms (%zu bytes, plan %s %.0f x %.0f mm; %zu stations, %zu "
                "legs)\n",
                static_cast<int>(scale), map * 1000.0, bytes, sheet.name.c_str(), sheet.width,
                sheet.height, result.stations.size(), result.legs.size());
            const double svg = bestSeconds(5, [&] {
                const auto sheets = cave::caveMapSheets(cave, result, scale);
                pages = sheets.size();
                bytes = 0;
                for (const auto& s : sheets) bytes += s.svg.size();
            });
            std::printf("map sheets as SVG 1:%d: %.1f ms (%zu sheets, %zu bytes)\n",
                        static_cast<int>(scale), svg * 1000.0, pages, bytes);
        } catch (const cave::MapTooLarge& error) {
            std::printf("map 1:%d: refused (%s)\n", static_cast<int>(scale), error.what());
        }
    }
    return 0;
}
