// Importing the 16 MiB sample (22,000 sections, 462,000 shots) into a new
// library against decoding it, measured in the same run: `quavin library
// import` of the sample's DMP file into a new library in under 1 s and at
// most 5 times `quavin decode` of the same file; the same two inside this
// process (decoding the bytes, and Library::importDownload into a new file)
// beside them, so that the program's start and the DMP text are told apart
// from the library's own work. Each figure is the best of a few runs (the
// machine is shared). A timing program: prints the figures, their ratio and
// whether the targets are met.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "besttime.h"
#include "dmpformat.h"
#include "library.h"
#include "samplesurvey.h"
#include "transferdecoder.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; false when it failed.
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

void removeLibrary(const fs::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-import-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<uint8_t> sample = quavin::sampleTransferBuffer(22000, 21, 2025);
    const fs::path dmp = folder / "sample.dmp";
    std::ofstream(dmp) << quavin::dmpText(sample);
    const fs::path library = folder / "new.sqlite";
    std::printf("sample: %zu bytes, %s\n", sample.size(), dmp.c_str());
    constexpr int kRuns = 3;
    bool failed = false;

    // The tool, as a caver runs it.
    const double decode = bestSeconds(kRuns, [&] {
        failed |= !run(std::string(QUAVIN_TOOL) + " decode " + quoted(dmp) + " >/dev/null");
    });
    const double import = bestSeconds(kRuns, [&] {
        removeLibrary(library);
        failed |= !run(std::string(QUAVIN_TOOL) + " library --library " + quoted(library) +
                       " import " + quoted(dmp) + " >/dev/null");
    });
    // The same work inside this process.
    std::size_t sections = 0;
    const double decodeHere =
        bestSeconds(kRuns, [&] { sections = quavin::decodeSections(sample, 2025).size(); });
    const double importHere = bestSeconds(kRuns, [&] {
        removeLibrary(library);
        quavin::Library opened(library.string());
        quavin::DownloadInput input;
        input.bytes = sample;
        input.decodeYear = 2025;
        opened.importDownload(input);
    });
    fs::remove_all(folder);

    const double ratio = import / decode;
    std::printf("%zu sections\n", sections);
    std::printf("quavin decode of the file              %8.3f s\n", decode);
    std::printf("quavin library import into a new file  %8.3f s (target < 1 s)\n", import);
    std::printf("import / decode                        %8.2f (target <= 5)\n", ratio);
    std::printf("in this process: decode %.3f s, import into a new library %.3f s (%.2f x)\n",
                decodeHere, importHere, importHere / decodeHere);
    const bool met = !failed && import < 1.0 && ratio <= 5.0;
    std::printf("%s\n", failed ? "a run FAILED" : met ? "targets met" : "targets MISSED");
    return met ? 0 : 1;
}
