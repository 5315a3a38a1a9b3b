// Corrections kept in a real library file: a layer over the section as
// downloaded, refused values never stored, reverts that are corrections,
// undo and redo across sections and across a restart, and a library of the
// first schema version brought up to date with its downloads intact.
#include "correctionstore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "correctionvalue.h"
#include "dmpfile.h"
#include "samplesurvey.h"
#include "sqlitedb.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using Kind = Correction::Kind;

// The same year is used to import and to decode, so sections kept by the library and sections
// decoded here can be compared for equality.
constexpr int kYear = 2025;

// Builds a SetValue correction of one field on shot key {shot, 0}, station 0, with the value given
// as text for the store to check.
Correction set(int shot, ShotField field, std::string value) {
    return Correction{Kind::SetValue, ShotKey{shot, 0}, field, 0, std::move(value), {}};
}
// Builds a correction of the given kind on a whole shot. The field is fixed at Length, and the
// value, when given, is a name such as a rename or split title.
Correction onShot(Kind kind, int shot, std::string value = {}) {
    return Correction{kind, ShotKey{shot, 0}, ShotField::Length, 0, std::move(value), {}};
}

class CorrectionStoreTest : public ::testing::Test {
protected:
    // Imports one download into a fresh library and closes it again, so each test opens the file
    // anew as the program would.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quavin-corrections-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The bytes are kept so that tests can compare the stored raw download with them and
        // decode the sections again.
        bytes_ = sampleTransferBuffer(3, 6, 11);
        Library library(path());
        DownloadInput input;
        input.bytes = bytes_;
        input.decodeYear = kYear;
        library.importDownload(input);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path() const { return (folder_ / "library.sqlite").string(); }
    // Decodes the kept bytes afresh on each call, giving the sections as downloaded, before any
    // correction.
    std::vector<Section> downloaded() const { return decodeSections(bytes_, kYear); }

    int64_t idOf(Library& library, const Section& section) {
        const std::optional<int64_t> id = CorrectionStore(library).sectionIdOf(section);
        // A section that cannot be matched marks the test failed, and 0 is returned so the test
        // can go on.
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    fs::path folder_;
    std::vector<uint8_t> bytes_;
};

TEST_F(CorrectionStoreTest, ACorrectionIsALayerAndTheDownloadStaysAsItWas) {
    Library library(path());
    CorrectionStore store(library);
    const Section section = downloaded()[1];
    const int64_t id = idOf(library, section);
    const std::string was = fieldText(section.shots[2], ShotField::Length);

    const CorrectionOutcome made = store.correct(id, set(2, ShotField::Length, "12.5"));
    ASSERT_TRUE(made.made()) << made.reason;
    // The stored value is the store's own text form, so 12.5 becomes 12.50. The previous value
    // holds the downloaded text of the field.
    EXPECT_EQ(made.stored->correction.value, "12.50");
    EXPECT_EQ(made.stored->correction.previous, was);
    EXPECT_GT(made.stored->made.utcMilliseconds, 0);

    const std::vector<CorrectedSection> corrected = store.corrected(id);
    ASSERT_EQ(corrected.size(), 1u);
    EXPECT_EQ(corrected[0].section.shots[2].length, 12.5);
    // The corrected shot still reports the downloaded text of the field it changed.
    EXPECT_EQ(*corrected[0].shots[2].original(ShotField::Length), was);

    // The section as first decoded and the raw download are untouched.
    EXPECT_EQ(library.sectionsById(std::span(&id, 1)).front(), section);
    EXPECT_EQ(library.downloadBytes(library.downloads().front().id), bytes_);
    EXPECT_TRUE(library.check().clean());

    // A decoded list (a download, a DMP file) finds its corrections by name, date, direction.
    const std::vector<CorrectedSection> list = store.corrected(downloaded());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].section.shots[2].length, 12.5);
    // Section 0 has no corrections, so it comes back equal to its download.
    EXPECT_EQ(list[0].section, downloaded()[0]);
}

TEST_F(CorrectionStoreTest, ARefusedValueIsNeverStored) {
    Library library(path());
    CorrectionStore store(library);
    const int64_t id = idOf(library, downloaded()[0]);
    // Each of these, from a heading of 360 to a restore of a shot never deleted, must be refused
    // with a reason.
    for (const Correction& bad :
         {set(0, ShotField::HeadingIn, "360"), set(0, ShotField::DepthIn, "-400"),
          set(0, ShotField::Type, "XYZ"), set(40, ShotField::Length, "1"),
          onShot(Kind::RestoreShot, 1)}) {
        const CorrectionOutcome outcome = store.correct(id, bad);
        EXPECT_FALSE(outcome.made());
        EXPECT_FALSE(outcome.reason.empty());
    }
    // A section id that no kept section has is refused too.
    EXPECT_FALSE(store.correct(999, set(0, ShotField::Length, "1")).made());
    // Refusals leave no trace: there is nothing in the history and nothing to undo.
    EXPECT_TRUE(store.history().empty());
    EXPECT_FALSE(store.canUndo());
}

TEST_F(CorrectionStoreTest, RevertsAreCorrectionsThatCanBeUndone) {
    Library library(path());
    CorrectionStore store(library);
    const Section section = downloaded()[0];
    const int64_t id = idOf(library, section);
    ASSERT_TRUE(store.correct(id, set(1, ShotField::Length, "9.99")).made());
    ASSERT_TRUE(store.correct(id, set(1, ShotField::Up, "2")).made());
    ASSERT_TRUE(store.correct(id, onShot(Kind::ReverseShot, 3)).made());

    const Correction revertCell{Kind::RevertValue, {1, 0}, ShotField::Length, 0, {}, {}};
    // A revert of one cell is itself stored, with previous holding the value it undid, 9.99.
    const CorrectionOutcome cell = store.correct(id, revertCell);
    ASSERT_TRUE(cell.made());
    EXPECT_EQ(cell.stored->correction.previous, "9.99");
    EXPECT_EQ(store.corrected(id)[0].section.shots[1].length, section.shots[1].length);
    // Only Length was reverted; the Up correction on the same shot stays.
    EXPECT_TRUE(store.corrected(id)[0].shots[1].corrected(ShotField::Up));

    ASSERT_TRUE(store.correct(id, onShot(Kind::RevertShot, 1)).made());
    // The shot revert clears every remaining change to shot 1.
    EXPECT_FALSE(store.corrected(id)[0].shots[1].changed());
    ASSERT_TRUE(store.correct(id, onShot(Kind::RevertSection, 0)).made());
    // The section revert also drops the reversal of shot 3, leaving the section as downloaded.
    EXPECT_EQ(store.corrected(id)[0].section, section);

    // Undo takes the reverts back newest first, bringing back the reversal, then the Up change,
    // then the 9.99 length.
    ASSERT_TRUE(store.undo());  // the section revert
    EXPECT_TRUE(store.corrected(id)[0].shots[3].reversed);
    ASSERT_TRUE(store.undo());  // the shot revert
    ASSERT_TRUE(store.undo());  // the cell revert
    EXPECT_EQ(store.corrected(id)[0].section.shots[1].length, 9.99);
    // The history still lists six entries after three undos: the three corrections and the three
    // reverts.
    EXPECT_EQ(store.history(id).size(), 6u);
}

TEST_F(CorrectionStoreTest, UndoAndRedoGoAcrossSectionsAndSurviveARestart) {
    const std::vector<Section> sections = downloaded();
    int64_t first = 0;
    int64_t second = 0;
    {
        // Each block opens the file anew, so undo and redo can only depend on what the library
        // file holds.
        Library library(path());
        CorrectionStore store(library);
        first = idOf(library, sections[0]);
        second = idOf(library, sections[2]);
        ASSERT_TRUE(store.correct(first, set(0, ShotField::Length, "1.11")).made());
        ASSERT_TRUE(store.correct(second, onShot(Kind::DeleteShot, 1)).made());
        ASSERT_TRUE(store.correct(first, onShot(Kind::RenameSection, 0, "Entrance")).made());
    }
    {
        Library library(path());  // the program started again
        CorrectionStore store(library);
        // Undo takes the newest correction across all sections: first the rename of the first
        // section, then the deletion in the second.
        const std::optional<UndoStep> rename = store.undo();
        ASSERT_TRUE(rename);
        EXPECT_EQ(rename->sectionId, first);
        EXPECT_EQ(rename->correction.kind, Kind::RenameSection);
        const std::optional<UndoStep> deletion = store.undo();
        ASSERT_TRUE(deletion);
        EXPECT_EQ(deletion->sectionId, second);
        EXPECT_EQ(store.corrected(second)[0].section, sections[2]);
        EXPECT_EQ(store.corrected(first)[0].section.name, sections[0].name);
        EXPECT_TRUE(store.canRedo());
    }
    {
        Library library(path());
        CorrectionStore store(library);
        // Redo brings back the most recently undone step first, so the deletion, which was undone
        // last, returns before the rename.
        const std::optional<UndoStep> redone = store.redo();  // the deletion, then the rename
        ASSERT_TRUE(redone);
        EXPECT_EQ(redone->sectionId, second);
        EXPECT_EQ(store.corrected(second)[0].section.shots.size(), sections[2].shots.size() - 1);
        // A new correction ends what could be redone.
        ASSERT_TRUE(store.correct(first, set(1, ShotField::Length, "2.22")).made());
        EXPECT_FALSE(store.canRedo());
        EXPECT_FALSE(store.redo());
        // The rename was not redone, so the name stays the downloaded one.
        EXPECT_EQ(store.corrected(first)[0].section.name, sections[0].name);
        // Three corrections are left to undo: 2.22, the deletion and 1.11. A fourth undo finds
        // nothing.
        ASSERT_TRUE(store.undo());
        ASSERT_TRUE(store.undo());
        ASSERT_TRUE(store.undo());
        EXPECT_FALSE(store.undo());
        EXPECT_EQ(store.corrected(first)[0].section, sections[0]);
    }
}

TEST_F(CorrectionStoreTest, ASplitSectionGivesTwoSectionsToTheCaveCode) {
    Library library(path());
    CorrectionStore store(library);
    const std::vector<Section> sections = downloaded();
    const int64_t id = idOf(library, sections[1]);
    // Splitting at shot 3 leaves three shots in the section and moves the rest into a new section
    // named Lower.
    ASSERT_TRUE(store.correct(id, onShot(Kind::SplitSection, 3, "Lower")).made());
    const int64_t other = idOf(library, sections[0]);
    // 12345 is not a kept section. The split id gives two sections, the unknown id none, and the
    // other id one, three in all.
    const std::vector<int64_t> ids{id, 12345, other};
    const std::vector<Section> corrected = store.correctedSections(ids);
    ASSERT_EQ(corrected.size(), 3u);
    EXPECT_EQ(corrected[0].shots.size(), 3u);
    EXPECT_EQ(corrected[1].name, "Lower");
    EXPECT_EQ(corrected[1].shots.size(), sections[1].shots.size() - 3);
    EXPECT_EQ(corrected[2], sections[0]);
}

TEST_F(CorrectionStoreTest, ALibraryOfTheFirstVersionIsBroughtUpToDate) {
    const std::string old = (folder_ / "old.sqlite").string();
    // The fixture is copied, so the migration never changes the fixture file itself.
    fs::copy_file(std::string(QUAVIN_FIXTURES) + "/library-v1.sqlite", old);
    {
        // The file is opened read-only in its own block to confirm version 1, and that handle is
        // closed before Library opens and migrates the file.
        sqlite::Database db(old, SQLITE_OPEN_READONLY);
        ASSERT_EQ(db.scalar("PRAGMA user_version"), 1);
    }
    Library library(old);
    // Opening migrates the file to the current schema version, and the result checks clean.
    EXPECT_TRUE(library.check().clean());
    EXPECT_EQ(library.database().scalar("PRAGMA user_version"), kLibrarySchemaVersion);
    const std::vector<Section> dmp =
        decodeSections(readDmpFile(std::string(QUAVIN_FIXTURES) + "/survey-sample-v5.dmp"), kYear);
    ASSERT_FALSE(dmp.empty());
    // The raw download survives the migration byte for byte.
    EXPECT_EQ(library.downloadBytes(library.downloads().front().id),
              readDmpFile(std::string(QUAVIN_FIXTURES) + "/survey-sample-v5.dmp"));
    CorrectionStore store(library);
    const std::optional<int64_t> id = store.sectionIdOf(dmp[0]);
    ASSERT_TRUE(id);
    ASSERT_TRUE(store.correct(*id, onShot(Kind::RenameSection, 0, "Renamed")).made());
    // A correction made after the migration is found again through the decoded list.
    EXPECT_EQ(store.corrected(dmp)[0].section.name, "Renamed");
}

}  // namespace
}  // namespace quavin
