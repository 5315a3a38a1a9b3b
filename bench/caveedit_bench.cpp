// Cave edits kept for undo on a large cave: 5,000 sections with 1,000 joins.
// One join made, undone and redone (each under 100 ms), and the bytes one
// join keeps in the library (under 2 kB: its own row, whatever the size of
// the cave). A timing program: prints each figure and whether it meets its
// target.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "besttime.h"
#include "cavestore.h"
#include "shotbuilder.h"
#include "transferencoder.h"

namespace {

namespace fs = std::filesystem;

// A figure meets its target only when it is strictly below it. The result is folded into the exit
// code with &=.
bool report(const char* what, double value, double target, const char* unit) {
    const bool met = value < target;
    std::printf("%-52s %11.3f %s (target < %g %s) %s\n", what, value, unit, target, unit,
                met ? "ok" : "MISSED");
    return met;
}

// Three letters: "J" and two base-36 digits, then the thousands.
std::string distinctName(std::size_t i) {
    static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Two base-36 digits give 1,296 names before they repeat. For example, i = 37 gives 37 / 36 =
    // 1 and 37 % 36 = 1, so "J11", and i = 1,333 gives "J11" again.
    return std::string("J") + digits[(i / 36) % 36] + digits[i % 36];
}

// The function reads the row with the highest id in cave_edits and sums the lengths of its before
// and after columns. It returns -1 when there is no such row.
int64_t keptBytesOfLastEdit(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT length(before) + length(after) FROM cave_edits ORDER BY id DESC "
                       "LIMIT 1",
                       -1, &query, nullptr);
    const int64_t bytes = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return bytes;
}

}  // namespace

int main() {
    const fs::path folder =
        fs::temp_directory_path() / ("quavin-caveedit-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "library.sqlite").string();
    constexpr std::size_t kSections = 5000;
    bool met = true;
    {
        std::vector<quavin::Section> sections(kSections);
        for (std::size_t i = 0; i < kSections; ++i) {
            sections[i].name = distinctName(i);
            // Sections are spread over ten days by i % 10. The hour is 8 + i / 1000, which runs
            // from 8 to 12 for 5,000 sections; the minute is i / 10 % 60 and the second is i % 60.
            sections[i].dateSurvey = quavin::LocalDateTime::fromCalendar(
                2025, 3, 1 + static_cast<int>(i % 10), 8 + static_cast<int>(i / 1000),
                static_cast<int>(i / 10 % 60), static_cast<int>(i % 60));
            sections[i].shots = {quavin::test::leg(5, static_cast<int64_t>(i % 3600), 1, 2),
                                 quavin::test::leg(5, 900, 2, 3)};
        }
        quavin::Library library(path);
        const std::vector<uint8_t> bytes = quavin::encodeSections(sections, 5);
        quavin::DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-BENCH";
        library.importDownload(input);
        std::vector<int64_t> ids;
        for (const quavin::LibrarySection& s : library.sections()) ids.push_back(s.id);
        quavin::CaveStore store(library);
        const int64_t caveId = store.createCave("Big", ids).first;
        std::vector<std::pair<quavin::cave::StationRef, quavin::cave::StationRef>> pairs;
        // Each pair joins station 0 of section i to station 2 of the section before, chaining the
        // first 1,001 sections into a row. All 1,000 joins are added in one call.
        for (std::size_t i = 1; i <= 1000; ++i) pairs.push_back({{ids[i], 0}, {ids[i - 1], 2}});
        store.addJoins(caveId, pairs);

        // Each timed round adds one join and removes it again, so the best of three divided by two
        // gives one edit. The stations at 2000 and 1999 lie outside the chain already joined.
        const double join =
            bestSeconds(
                3,
                [&] {
                    const int64_t id = store.addJoin(caveId, {ids[2000], 0}, {ids[1999], 2});
                    store.removeJoin(caveId, id);
                }) /
            2;
        met &= report("one join on 5,000 sections and 1,000 joins", join * 1000, 100, "ms");
        // The join is made again outside the timing so that it is the latest edit, and that is the
        // row whose kept bytes are measured. Dividing by 1000 gives kB.
        store.addJoin(caveId, {ids[2000], 0}, {ids[1999], 2});
        met &= report("kept for undo by that join", keptBytesOfLastEdit(path) / 1000.0, 2, "kB");
        // Each round undoes and redoes once, so the best of three halved gives the time of a
        // single step.
        const double undo = bestSeconds(3,
                                        [&] {
                                            store.undo();
                                            store.redo();
                                        }) /
                            2;
        met &= report("its undo (and redo)", undo * 1000, 100, "ms");
    }
    // The folder is removed after the block closes, so the store and the library are gone before
    // their file is deleted.
    fs::remove_all(folder);
    return met ? 0 : 1;
}
