// The survey library against its targets: the 16 MiB sample (22,000 sections,
// 462,000 shots) imported in under 3 s and again (all known) in under 1 s, its
// database under 100 MB; 100,000 sections listed from the file in under 200 ms.
// A timing program: prints each figure and whether it meets its target.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "library.h"
#include "samplesurvey.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processor time of every thread in the process, in seconds, from seconds plus nanoseconds.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall time of work; its processor time is printed beside it, since on a
// shared machine the wall time also counts other programs' turns.
double secondsOf(const std::function<void()>& work) {
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    work();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  (wall %.3f s, processor %.3f s)\n", wall, cpuSeconds() - cpuStart);
    return wall;
}

bool report(const char* what, double value, double target, const char* unit) {
    // A value equal to its target counts as missed.
    const bool met = value < target;
    std::printf("%-52s %9.3f %s (target < %g %s) %s\n", what, value, unit, target, unit,
                met ? "ok" : "MISSED");
    return met;
}

quavin::DownloadInput downloadOf(const std::vector<uint8_t>& bytes) {
    quavin::DownloadInput input;
    // The bytes are copied here; since downloadOf is called inside each timed lambda, the copy
    // counts in the import time.
    input.bytes = bytes;
    input.decodeYear = 2025;
    input.instrumentSerial = "QV-BENCH";
    input.instrumentName = "Quavin";
    return input;
}

// A missing file sets the error code instead of throwing and adds nothing, so a database without a
// -wal file is just its main file.
std::uintmax_t databaseBytes(const fs::path& path) {
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const auto size = fs::file_size(path.string() + suffix, ec);
        if (!ec) total += size;
    }
    return total;
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-library-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // met gathers with &=, so one miss gives exit 1 while every figure still prints.
    bool met = true;
    {
        const std::vector<uint8_t> sample = quavin::sampleTransferBuffer(22000, 21, 2025);
        std::printf("sample: %zu bytes\n", sample.size());
        const fs::path path = folder / "sample.sqlite";
        // The three imports share this library: the first fills it, the next two meet sections
        // already stored.
        quavin::Library library(path.string());
        quavin::ImportResult first;
        met &= report("import of the 16 MiB sample",
                      secondsOf([&] { first = library.importDownload(downloadOf(sample)); }), 3.0,
                      "s");
        std::printf("  %zu new sections\n", first.newSections);
        quavin::ImportResult again;
        met &= report("the same memory downloaded again (all known)",
                      secondsOf([&] { again = library.importDownload(downloadOf(sample)); }), 1.0,
                      "s");
        std::printf("  %zu new, %zu known\n", again.newSections, again.knownSections);
        // This input differs from the others only in sourcePath.
        quavin::DownloadInput copy = downloadOf(sample);
        copy.sourcePath = "sample.dmp";
        met &= report("its DMP copy imported (nothing added)",
                      secondsOf([&] { library.importDownload(copy); }), 1.0, "s");
        // Decimal megabytes: bytes divided by 1,000,000.
        met &= report("database of the sample", static_cast<double>(databaseBytes(path)) / 1e6,
                      100.0, "MB");
        quavin::LibraryCheck check;
        // This result is not folded into met, so the check's 60 s target is printed but never
        // fails the run.
        report("check of the sample's library", secondsOf([&] { check = library.check(); }), 60.0,
               "s");
        std::printf("  %s: %zu downloads, %zu sections, %zu shots\n",
                    check.clean() ? "clean" : "NOT CLEAN", check.downloads, check.sections,
                    check.shots);
    }
    {
        const fs::path path = folder / "large.sqlite";
        {
            quavin::Library library(path.string());
            // Five parts of 20,000 sections make the 100,000 listed; each part gets a different
            // last argument, since identical bytes would be met as known sections, as the second
            // import above shows.
            for (int part = 0; part < 5; ++part) {
                library.importDownload(downloadOf(
                    quavin::sampleTransferBuffer(20000, 3, static_cast<uint32_t>(100 + part))));
            }
        }
        std::size_t listed = 0;
        const double seconds = secondsOf([&] {
            // Opening sits inside the timed work, so the figure covers opening plus reading every
            // section.
            quavin::Library library(path.string());
            listed = library.sections().size();
        });
        std::printf("  %zu sections in the library\n", listed);
        met &= report("100,000 sections opened and listed", seconds * 1000.0, 200.0, "ms");
        met &=
            report("opening the library (start-up cost)",
                   secondsOf([&] { quavin::Library library(path.string()); }) * 1000.0, 30.0, "ms");
    }
    // Both libraries are closed by their scopes before the folder is removed.
    fs::remove_all(folder);
    return met ? 0 : 1;
}
