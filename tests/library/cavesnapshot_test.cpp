// A cave is read as one snapshot: while another connection takes a section
// (the only one of its trip) out of the cave and puts it back in a loop,
// every load is the cave as one of those commits left it, never a mix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "cavestore.h"
#include "library.h"
#include "samplesurvey.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// Checks that loading a cave always gives a state some commit left, never a mix of two.
// importSample (defined here) imports a generated sample and returns the ids of every section now
// in the library. The test builds a cave of four sections, joins the one section that is alone on
// its trip, and records two states: `whole`, and `without` after removing that section. A writer
// thread on its own connection then removes the section and undoes the removal in a loop.
// Meanwhile the reader loads repeatedly, and any load equal to neither state counts as torn.
std::vector<int64_t> importSample(Library& library, int count, int year) {
    const std::vector<uint8_t> bytes =
        sampleTransferBuffer(static_cast<std::size_t>(count), 5, static_cast<uint32_t>(year));
    DownloadInput input;
    input.bytes = bytes;
    input.decodeYear = year;
    library.importDownload(input);
    std::vector<int64_t> ids;
    for (const LibrarySection& s : library.sections()) ids.push_back(s.id);
    return ids;
}

TEST(CaveSnapshot, ALoadNeverMixesTwoCommitsOfAnotherConnection) {
    // The process id keeps test runs in separate processes from sharing a folder.
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-cavesnapshot-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "library.sqlite").string();

    int64_t caveId = 0;
    int64_t alone = 0;  // the one section of its trip
    cave::Cave whole, without;
    {
        Library library(path);
        importSample(library, 3, 2024);
        // The first call returns 3 ids; this second one returns all 4, which go into the cave.
        const std::vector<int64_t> all = importSample(library, 1, 2025);
        CaveStore store(library);
        caveId = store.createCave("Snapshot", all).first;
        whole = store.load(caveId);
        ASSERT_EQ(whole.sections.size(), 4u);
        for (const cave::Trip& trip : whole.trips) {
            std::size_t on = 0;
            for (const cave::CaveSection& s : whole.sections) on += s.tripId == trip.id;
            // Keeps the first trip holding exactly one section; `alone == 0` stops later trips
            // from overwriting it.
            if (on == 1 && alone == 0) {
                for (const cave::CaveSection& s : whole.sections)
                    if (s.tripId == trip.id) alone = s.sectionId;
            }
        }
        ASSERT_NE(alone, 0);
        // The join makes the removal also change the cave's joins, and `whole` is reloaded so it
        // includes that join.
        store.addJoin(caveId, {alone, 0}, {whole.sections[0].sectionId, 2});
        whole = store.load(caveId);
        store.removeSection(caveId, alone);
        without = store.load(caveId);
        ASSERT_EQ(without.trips.size(), whole.trips.size() - 1) << "its trip went with it";
        ASSERT_TRUE(store.undo());
        // One remove-and-undo cycle must return exactly to `whole`, or the reader's comparison
        // below would flag good loads as torn.
        ASSERT_EQ(store.load(caveId), whole) << "an undo brings the cave back as it was";
    }

    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::string writerFailed;
    std::thread writer([&] {
        try {
            Library library(path);
            CaveStore store(library);
            while (!stop) {
                store.removeSection(caveId, alone);
                store.undo();
                edits += 2;
            }
        } catch (const std::exception& error) {
            // An exception escaping a thread would end the process, so it is kept here and checked
            // after the join.
            writerFailed = error.what();
        }
    });
    Library library(path);
    CaveStore store(library);
    int torn = 0;
    int sawWithout = 0;
    // Ends after 10000 loads, or once 5 loads are torn, so a failure does not flood the output.
    for (int load = 0; load < 10000 && torn < 5; ++load) {
        const cave::Cave read = store.load(caveId);
        if (read == without) {
            ++sawWithout;
        } else if (read != whole) {
            ++torn;
            ADD_FAILURE() << "load " << load << " mixes two commits: " << read.sections.size()
                          << " sections, " << read.trips.size() << " trips, " << read.joins.size()
                          << " joins";
        }
    }
    stop = true;
    // Joining before reading `writerFailed` orders the writer's store of the message before this
    // read.
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(writerFailed, "");
    // At least one edit shows the writer actually raced the reads.
    EXPECT_GT(edits, 0);
    std::printf("%d edits by the writer; %d of the loads saw the section taken out\n", edits.load(),
                sawWithout);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quavin
