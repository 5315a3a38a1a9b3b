// Corrections against their targets: undo of 1,000 corrections (each undone
// on its own, as Ctrl+Z does it, committed to the library file) in under
// 100 ms; and the cost of the layer itself on a 5,000-shot section: applying
// 1,000 and 5,000 corrections, and one undo followed by the corrected section
// fetched again, as the window redraws after it. A timing program: prints
// each figure and whether it meets its target.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "correctedsection.h"
#include "correctionstore.h"
#include "samplesurvey.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quavin::Correction;
using quavin::ShotField;
using Kind = quavin::Correction::Kind;

// Times the correction layer on one 5,000-shot section: corrections applied in memory, 1,000 of
// them kept in a library file one by one, then undone one at a time, and one undo followed by the
// corrected section fetched again; last, a 22,000-section sample with 20 sections corrected is
// listed for export. Every timed figure goes through millisecondsOf, which keeps the best
// wall-clock round, and then through report, whose verdict is folded into `met`. The program exits
// with 1 if any target is missed. Both library files live in a folder named with the process id
// under the current directory, and that folder is removed at the end.
constexpr int kShots = 5000;
constexpr int kYear = 2025;

// CLOCK_PROCESS_CPUTIME_ID counts the processor time of every thread in this process, not just the
// calling thread.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall milliseconds of work, the best of `rounds`; the processor time of the
// best round is printed beside it (the machine is shared).
double millisecondsOf(const std::function<void()>& work, int rounds = 1,
                      const std::function<void()>& between = {}) {
    double best = 1e300;
    double bestCpu = 0.0;
    for (int round = 0; round < rounds; ++round) {
        // This runs before every round except the first, outside the timed span, to restore what
        // the previous round changed so that each round starts from the same state.
        if (between && round > 0) between();
        const double cpuStart = cpuSeconds();
        const auto start = Clock::now();
        work();
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The processor time is taken only from the round with the best wall time, so both printed
        // figures describe the same run.
        if (wall < best) {
            best = wall;
            bestCpu = (cpuSeconds() - cpuStart) * 1000.0;
        }
    }
    std::printf("  (best of %d: wall %.3f ms, processor %.3f ms)\n", rounds, best, bestCpu);
    return best;
}

bool report(const char* what, double value, double target) {
    const bool met = value < target;
    std::printf("%-60s %9.3f ms (target < %g ms) %s\n", what, value, target, met ? "ok" : "MISSED");
    return met;
}

// A mix of what cavers correct, spread over the section.
Correction correctionNumber(int i) {
    // 37 and 5,000 share no factor, so i from 0 to 4,999 reaches every downloaded shot exactly
    // once; for example i = 136 gives 5,032 % 5,000 = 32.
    const quavin::ShotKey shot{(i * 37) % kShots, 0};
    // i % 6 picks the kind of correction; for example i = 7 falls in case 1 and sets the heading
    // to "7.5".
    switch (i % 6) {
        case 0:
            return {
                Kind::SetValue, shot, ShotField::Length, 0, std::to_string(1 + i % 40) + ".25", {}};
        case 1:
            return {
                Kind::SetValue, shot, ShotField::HeadingOut, 0, std::to_string(i % 360) + ".5", {}};
        case 2:
            return {Kind::ReverseShot, shot, ShotField::Length, 0, {}, {}};
        case 3:
            return {Kind::SetValue, shot, ShotField::DepthIn, 0, "12.34", {}};
        case 4:
            return {Kind::SetValue, shot, ShotField::Note, 0, "checked", {}};
        default:
            // For the i below 5,000 used here, i / kShots is 0, so each insertion key's second
            // part is 1.
            return {Kind::InsertShot,          quavin::ShotKey{shot.downloaded, 1 + i / kShots},
                    ShotField::Length,         0,
                    "length=2.5 headingIn=90", {}};
    }
}

}  // namespace

int main() {
    const fs::path folder =
        fs::current_path() / ("quavin-correction-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    bool met = true;
    {
        const std::vector<uint8_t> bytes =
            quavin::encodeSections(quavin::sampleSurvey(1, kShots, 7), 5);
        const quavin::Section section = quavin::decodeSections(bytes, kYear).at(0);
        std::printf("section: %zu shots; library in %s\n", section.shots.size(), folder.c_str());

        std::vector<Correction> layer;
        for (int i = 0; i < 5000; ++i) layer.push_back(correctionNumber(i));
        // The span owns nothing: it views the first 1,000 entries of `layer`, so any later write
        // to those entries shows through it.
        const std::span<const Correction> thousand(layer.data(), 1000);
        std::size_t parts = 0;
        met &= report("apply 1,000 corrections to a 5,000-shot section",
                      millisecondsOf(
                          [&] { parts += quavin::applyCorrections(section, thousand).size(); }, 20),
                      16.0);
        met &= report(
            "apply 5,000 corrections to a 5,000-shot section",
            millisecondsOf([&] { parts += quavin::applyCorrections(section, layer).size(); }, 20),
            16.0);

        quavin::Library library((folder / "library.sqlite").string());
        quavin::DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = kYear;
        library.importDownload(input);
        quavin::CorrectionStore store(library);
        // value() throws if the library does not know the section, so the import above has to come
        // first.
        const int64_t id = store.sectionIdOf(section).value();
        int made = 0;
        const double making = millisecondsOf([&] {
            for (int i = 0; i < 1000; ++i) {
                const quavin::CorrectionOutcome outcome =
                    store.correct(id, section, thousand[static_cast<std::size_t>(i)]);
                if (outcome.made()) {
                    ++made;
                    // The stored form replaces the entry in `layer`, so `thousand` sees it as
                    // well; entry i is read before it is overwritten.
                    layer[static_cast<std::size_t>(i)] = outcome.stored->correction;
                }
            }
        });
        std::printf("%d of 1,000 corrections made (%.3f ms each, with the section recomputed)\n",
                    made, making / 1000.0);

        int undone = 0;
        // Redoes until the store reports that nothing is left to redo.
        const auto redoAll = [&] {
            while (store.redo()) {
            }
        };
        met &= report("undo of 1,000 corrections, one at a time, each committed",
                      millisecondsOf(
                          [&] {
                              // `undone` keeps growing across all three rounds, so the count
                              // printed below covers up to 3,000 undos.
                              for (int i = 0; i < 1000; ++i) undone += store.undo() ? 1 : 0;
                          },
                          3, redoAll),
                      100.0);
        // Puts back everything the last round undid, so the next measurement starts with all
        // corrections in place.
        redoAll();
        std::printf("%d undone\n", undone);
        met &= report("one undo and the 5,000-shot section fetched corrected",
                      millisecondsOf(
                          [&] {
                              store.undo();
                              parts += store.corrected(id).size();
                          },
                          10, [&] { store.redo(); }),
                      16.0);
        std::printf("(%zu parts)\n", parts);
    }
    {
        // An export of a full memory: the 16 MiB sample with 20 sections corrected.
        const std::vector<uint8_t> sample = quavin::sampleTransferBuffer(22000, 21, 2025);
        const std::vector<quavin::Section> sections = quavin::decodeSections(sample, kYear);
        quavin::Library library((folder / "sample.sqlite").string());
        quavin::DownloadInput input;
        input.bytes = sample;
        input.decodeYear = kYear;
        library.importDownload(input);
        quavin::CorrectionStore store(library);
        for (std::size_t i = 0; i < 20; ++i) {
            // Sections 0, 1,000, … 19,000 are corrected, one in every thousand.
            const quavin::Section& section = sections[i * 1000];
            store.correct(store.sectionIdOf(section).value(), section, correctionNumber(0));
        }
        std::size_t listed = 0;
        met &= report(
            "the 16 MiB sample (22,000 sections, 20 corrected) corrected for export",
            millisecondsOf([&] { listed += store.correctedList(sections).sections.size(); }, 3),
            200.0);
        // `listed` grew over three rounds, so it is divided by 3 to give the count for one
        // listing.
        std::printf("(%zu sections listed)\n", listed / 3);
    }
    fs::remove_all(folder);
    return met ? 0 : 1;
}
