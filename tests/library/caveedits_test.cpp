// Cave edits kept in the library file: every edit undone puts the cave back
// exactly as it was before it (ids and all) and redone as it was after it, in
// the words the caver reads ("join P02.0 = P01.13 in Blue Spring"), across a
// restart; renaming, deleting a cave and removing a section from it, with
// what goes along named before it goes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cavelibrarytest.h"
#include "cavestore.h"
#include "shotbuilder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using cave::StationRef;

constexpr auto section = test::daySection;

// A library with P01 and P02 surveyed on 3 March, P03 on 4 March.
class CaveEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quavin-caveedits-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Library library(path());
        const std::vector<Section> sections{section("P01", 3, 10, 13), section("P02", 3, 14, 4),
                                            section("P03", 4, 9, 3)};
        const std::vector<uint8_t> bytes = encodeSections(sections, 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-0042";
        library.importDownload(input);
        for (const Section& wanted : sections) {
            for (const LibrarySection& listed : library.sections()) {
                if (listed.name == wanted.name) ids_.push_back(listed.id);
            }
        }
        ASSERT_EQ(ids_.size(), 3u);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path() const { return (folder_ / "library.sqlite").string(); }

    fs::path folder_;
    std::vector<int64_t> ids_;
};

// Every kind of edit, one after the other on one cave: each is named as the
// caver will read it in the Edit menu and after --undo.
TEST_F(CaveEditTest, EveryEditIsUndoneToTheCaveBeforeItAndRedoneToTheCaveAfterIt) {
    Library library(path());
    CaveStore store(library);
    int64_t caveId = 0;
    int64_t joinId = 0;
    int64_t pointId = 0;
    const auto trip = [&] { return store.load(caveId).trips.front(); };
    const std::vector<std::pair<std::function<void()>, std::string>> edits{
        {[&] { caveId = store.createCave("Blue Spring", std::vector{ids_[0]}).first; },
         "create cave Blue Spring with P01"},
        {[&] {
             store.addSections(caveId, std::vector{ids_[1], ids_[2]});
         },
         "add P02 and P03 to Blue Spring"},
        {[&] {
             joinId = store.addJoin(caveId, {ids_[1], 0}, {ids_[0], 13});
         },
         "join P02.0 = P01.13 in Blue Spring"},
        {[&] {
             store.addJoins(caveId,
                            std::vector<std::pair<StationRef, StationRef>>{
                                {{ids_[2], 0}, {ids_[1], 4}}, {{ids_[2], 3}, {ids_[0], 5}}});
         },
         "join P03.0 = P02.4 and P03.3 = P01.5 in Blue Spring"},
        {[&] {
             cave::FixedPoint point;
             point.station = {ids_[0], 0};
             point.z = 120.0;
             pointId = store.addFixedPoint(caveId, point);
         },
         "fix P01.0 in Blue Spring"},
        {[&] {
             store.renameStation(caveId, {ids_[0], 0}, "entrance");
         },
         "name P01.0 \"entrance\" in Blue Spring"},
        {[&] {
             cave::Trip t = trip();
             t.team = {{"Ana", {"tape"}}};
             t.notes = "Pushed the sump.";
             store.updateTrip(t);
         },
         "edit the trip of 2025-03-03 in Blue Spring"},
        {[&] {
             cave::Calibration c;
             c.declination = cave::Calibration::Declination::Degrees;
             c.declinationDegrees = 2.5;
             c.depthOffset = 0.3;
             store.setCalibration(trip().id, c);
         },
         "calibrate the trip of 2025-03-03 in Blue Spring"},
        {[&] { store.removeJoin(caveId, joinId); }, "unjoin P02.0 = P01.13 in Blue Spring"},
        {[&] { store.removeFixedPoint(caveId, pointId); }, "unfix P01.0 in Blue Spring"},
        {[&] {
             store.renameStation(caveId, {ids_[0], 0}, "");
         },
         "clear the name of P01.0 in Blue Spring"},
        {[&] { store.removeSection(caveId, ids_[1]); }, "remove P02 from Blue Spring"},
        {[&] { store.renameCave(caveId, "Grotte Bleue"); },
         "rename cave Blue Spring to Grotte Bleue"},
        {[&] { store.deleteCave(caveId); }, "delete cave Grotte Bleue"},
    };

    // The cave after each edit (nothing: it does not exist).
    const auto state = [&]() -> std::optional<cave::Cave> {
        if (caveId == 0 || store.caves().empty()) return std::nullopt;
        return store.load(caveId);
    };
    std::vector<std::optional<cave::Cave>> states{std::nullopt};
    for (const auto& [edit, words] : edits) {
        SCOPED_TRACE(words);
        edit();
        states.push_back(state());
        const auto next = store.nextUndo();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->what, words);
        EXPECT_EQ(next->caveId, caveId);
        EXPECT_FALSE(store.nextRedo());
    }

    for (std::size_t i = edits.size(); i-- > 0;) {
        SCOPED_TRACE(edits[i].second);
        const auto step = store.undo();
        ASSERT_TRUE(step);
        EXPECT_EQ(step->what, edits[i].second);
        EXPECT_EQ(state(), states[i]);
    }
    EXPECT_FALSE(store.undo());
    EXPECT_TRUE(store.caves().empty());

    // A new store over the same file, as the tool after the window: the edits
    // are redone from the file.
    Library again(path());
    CaveStore later(again);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(edits[i].second);
        const auto step = later.redo();
        ASSERT_TRUE(step);
        EXPECT_EQ(step->what, edits[i].second);
        EXPECT_EQ(state(), states[i + 1]);
    }
    EXPECT_FALSE(later.redo());
    EXPECT_FALSE(later.nextRedo());
}

TEST_F(CaveEditTest, ANewEditEndsWhatCouldBeRedoneAndARefusedOneIsNoEdit) {
    Library library(path());
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring", ids_).first;
    store.addJoin(caveId, {ids_[1], 0}, {ids_[0], 13});
    ASSERT_TRUE(store.undo());
    ASSERT_EQ(store.nextRedo()->what, "join P02.0 = P01.13 in Blue Spring");

    // Refused: nothing changes, not even what redo would do.
    EXPECT_NE(test::caveRefusal([&] {
                  store.addJoin(caveId, {ids_[1], 0}, {ids_[1], 0});
              }),
              "(not refused)");
    EXPECT_NE(test::caveRefusal([&] { store.renameCave(caveId, " "); }), "(not refused)");
    // Giving a station the name it has is no edit either.
    store.renameStation(caveId, {ids_[0], 1}, "P01.1");
    EXPECT_EQ(store.nextRedo()->what, "join P02.0 = P01.13 in Blue Spring");
    EXPECT_EQ(store.nextUndo()->what, "create cave Blue Spring with P01, P02 and P03");

    store.addJoin(caveId, {ids_[2], 0}, {ids_[1], 4});
    EXPECT_FALSE(store.nextRedo());
    EXPECT_FALSE(store.redo());
    EXPECT_EQ(store.undo()->what, "join P03.0 = P02.4 in Blue Spring");
    EXPECT_EQ(store.undo()->what, "create cave Blue Spring with P01, P02 and P03");
    EXPECT_FALSE(store.undo());
    // The sections stay in the library whatever is undone.
    EXPECT_EQ(library.sections().size(), 3u);
}

void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A cave made or changed without an edit of its own (by a program that
// keeps none) is never overwritten by an undo.
TEST_F(CaveEditTest, AnUndoNeverOverwritesACaveChangedWithoutAnEdit) {
    int64_t deleted = 0;
    {
        Library library(path());
        CaveStore store(library);
        deleted = store.createCave("Blue Spring", ids_).first;
        store.deleteCave(deleted);
    }
    const struct {
        std::string sql;
        const char* refusal;
    } cases[] = {
        {"INSERT INTO caves (id, name, name_key) VALUES (50, 'BLUE SPRING', 'blue spring')",
         "Cannot undo delete cave Blue Spring: another cave is named \"BLUE SPRING\" now."},
        // The deleted cave's id taken again.
        {"INSERT INTO caves (id, name, name_key) VALUES (" + std::to_string(deleted) +
             ", 'Grotte Rouge', 'grotte rouge')",
         "Cannot undo delete cave Blue Spring: the cave was changed since by a program that "
         "keeps no edits (it is now cave \"Grotte Rouge\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        runSql(path(), ("DELETE FROM caves; " + c.sql).c_str());
        Library library(path());
        CaveStore store(library);
        EXPECT_EQ(test::caveRefusal([&] { store.undo(); }), c.refusal);
        ASSERT_EQ(store.caves().size(), 1u);
        EXPECT_NE(store.caves().front().name, "Blue Spring");
        EXPECT_EQ(store.nextUndo()->what, "delete cave Blue Spring");
    }
}

TEST_F(CaveEditTest, ACaveIsRenamedOnlyToANameNoOtherCaveHas) {
    Library library(path());
    CaveStore store(library);
    const int64_t blue = store.createCave("Blue Spring");
    store.createCave("Grotte Rouge");
    const struct {
        int64_t cave;
        const char* name;
        const char* refusal;
    } cases[] = {
        {blue, "grotte ROUGE", "There is already a cave named \"Grotte Rouge\"."},
        {blue, "  ", "A cave needs a name."},
        {999, "Elsewhere", "There is no cave 999."},
        {blue, "BLUE spring", "(not refused)"},  // its own name in other case
        {blue, " Source Bleue ", "(not refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::caveRefusal([&] { store.renameCave(c.cave, c.name); }), c.refusal);
    }
    EXPECT_EQ(store.load(blue).name, "Source Bleue");
    EXPECT_EQ(store.caveId("source bleue"), blue);
    EXPECT_FALSE(store.caveId("blue spring"));
    EXPECT_EQ(test::caveRefusal([&] { store.deleteCave(999); }), "There is no cave 999.");
}

// P02 sits between P01 and P03: removing it takes both its joins, its fixed
// point and its station name, and its trip's day is shared with P01 so the
// trip stays; removing P03 then takes its trip (the only one of 4 March).
TEST_F(CaveEditTest, ASectionRemovedTakesItsJoinsFixedPointsAndNamesWithItAndTheyAreNamedFirst) {
    Library library(path());
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring", ids_).first;
    store.addJoin(caveId, {ids_[1], 0}, {ids_[0], 13});
    store.addJoin(caveId, {ids_[2], 0}, {ids_[1], 4});
    const int64_t kept = store.addJoin(caveId, {ids_[2], 3}, {ids_[0], 5});
    cave::FixedPoint surface;
    surface.kind = cave::FixedPoint::Kind::WaterSurface;
    surface.station = {ids_[1], 2};
    store.addFixedPoint(caveId, surface);
    store.renameStation(caveId, {ids_[1], 3}, "tie-off");
    store.renameStation(caveId, {ids_[0], 2}, "restriction");

    const SectionRemoval removal = store.sectionRemoval(caveId, ids_[1]);
    EXPECT_EQ(removal.section, "P02");
    EXPECT_EQ(removal.joins, (std::vector<std::string>{"P02.0 = P01.13", "P03.0 = P02.4"}));
    EXPECT_EQ(removal.fixedPoints, std::vector<std::string>{"P02.2"});
    EXPECT_EQ(removal.stationNames, std::vector<std::string>{"\"tie-off\" (P02.3)"});
    EXPECT_EQ(test::caveRefusal([&] { store.sectionRemoval(caveId, 999); }),
              "Section 999 is not in the cave.");
    EXPECT_EQ(test::caveRefusal([&] { store.removeSection(caveId, 999); }),
              "Section 999 is not in the cave.");

    store.removeSection(caveId, ids_[1]);
    cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.sections.size(), 2u);
    EXPECT_EQ(cave.sections[1].surveyName, "P03");
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0].id, kept);
    EXPECT_TRUE(cave.fixedPoints.empty());
    EXPECT_EQ(cave.stationNames, (std::vector<cave::StationName>{{{ids_[0], 2}, "restriction"}}));
    EXPECT_TRUE(cave.referenceWarnings.empty());
    EXPECT_EQ(cave.trips.size(), 2u);

    store.removeSection(caveId, ids_[2]);
    cave = store.load(caveId);
    EXPECT_TRUE(cave.joins.empty());
    ASSERT_EQ(cave.trips.size(), 1u);
    EXPECT_EQ(cave.trips[0].date.day, 3);
    EXPECT_EQ(library.sections().size(), 3u);

    // Added again, a section starts clean: nothing of its old joins comes back.
    store.addSections(caveId, std::vector{ids_[1]});
    EXPECT_TRUE(store.load(caveId).joins.empty());
}

}  // namespace
}  // namespace quavin
