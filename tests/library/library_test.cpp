// The library on real SQLite files: each section kept once, a grown section
// as a new version, an incomplete download kept apart, foreign and newer
// files refused untouched, and check() on a library built from every fixture.
#include "library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmpfile.h"
#include "samplesurvey.h"
#include "sqlitedb.h"
#include "toolrun.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

constexpr int kYear = 2025;

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quavin-library-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name = "library.sqlite") const {
        return (folder_ / name).string();
    }

    fs::path folder_;
};

std::vector<Section> sample(int count) {
    return sampleSurvey(count, 6, 7);
}

std::vector<uint8_t> bytesOf(const std::vector<Section>& sections) {
    return encodeSections(sections, 5);
}

ImportResult keep(Library& library, const std::vector<uint8_t>& bytes, bool whole = true,
                  std::optional<std::string> source = std::nullopt) {
    DownloadInput input;
    input.bytes = bytes;
    input.whole = whole;
    input.decodeYear = kYear;
    input.sourcePath = std::move(source);
    input.instrumentSerial = source ? std::nullopt : std::optional<std::string>("QV-0042");
    input.instrumentName = source ? std::nullopt : std::optional<std::string>("Quavin");
    return library.importDownload(input);
}

std::size_t countNew(const std::vector<LibrarySection>& sections) {
    return static_cast<std::size_t>(std::count_if(sections.begin(), sections.end(),
                                                  [](const LibrarySection& s) { return s.isNew; }));
}

TEST_F(LibraryTest, EachSectionIsKeptOnceAndTheLatestDownloadMarksWhatItBrought) {
    const std::vector<Section> all = sample(8);
    Library library(path());
    const ImportResult first = keep(library, bytesOf({all.begin(), all.begin() + 5}));
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.newSections, 5u);

    const ImportResult second = keep(library, bytesOf(all));
    EXPECT_EQ(second.newSections, 3u);
    EXPECT_EQ(second.knownSections, 5u);
    std::vector<LibrarySection> listed = library.sections();
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(countNew(listed), 3u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                               [](const auto& a, const auto& b) { return a.date > b.date; }));
    EXPECT_EQ(listed.front().instrumentSerial, "QV-0042");

    // The same memory read again is a download of its own that brings nothing new.
    const ImportResult third = keep(library, bytesOf(all));
    EXPECT_TRUE(third.added);
    EXPECT_EQ(third.newSections, 0u);
    EXPECT_EQ(third.knownSections, 8u);
    EXPECT_EQ(library.sections().size(), 8u);
    EXPECT_EQ(countNew(library.sections()), 0u);
    EXPECT_EQ(library.downloads().size(), 3u);

    // The same bytes saved as a file are a copy of a kept download: nothing added.
    const ImportResult copy = keep(library, bytesOf(all), true, "/tmp/copy.dmp");
    EXPECT_FALSE(copy.added);
    EXPECT_EQ(copy.knownSections, 8u);
    EXPECT_EQ(library.downloads().size(), 3u);
    EXPECT_TRUE(library.check().clean());
}

TEST_F(LibraryTest, ASectionFromTheLibraryIsTheSectionOfTheDownload) {
    const std::vector<uint8_t> bytes = sampleTransferBuffer(12, 9, 3);
    Library library(path());
    keep(library, bytes);
    std::vector<int64_t> ids;
    for (const LibrarySection& s : library.sections()) ids.push_back(s.id);
    std::vector<Section> fromLibrary = library.sectionsById(ids);
    std::vector<Section> decoded = decodeSections(bytes, kYear);
    auto byDateAndName = [](const Section& a, const Section& b) {
        return std::tie(a.dateSurvey, a.name) < std::tie(b.dateSurvey, b.name);
    };
    std::sort(fromLibrary.begin(), fromLibrary.end(), byDateAndName);
    std::sort(decoded.begin(), decoded.end(), byDateAndName);
    EXPECT_EQ(fromLibrary, decoded);
    EXPECT_EQ(library.downloadBytes(library.downloads().front().id), bytes);
}

// The Library tab and `quavin library list` count a section's shots as its
// card and page do: the end mark is no shot, a measured last shot is.
TEST_F(LibraryTest, TheListedShotCountIsTheSectionsOwn) {
    std::vector<Section> sections = sample(3);
    sections[0].shots.back() = Shot{.typeShot = TypeShot::EOC};  // the end mark
    sections[1].shots.pop_back();                                // closed by an end byte
    // sections[2] ends with an EOC shot that measured a leg.
    ASSERT_GT(sections[2].shots.back().length, 0.0);
    Library library(path());
    keep(library, bytesOf(sections));
    const std::vector<LibrarySection> listed = library.sections();
    ASSERT_EQ(listed.size(), 3u);
    for (const LibrarySection& s : listed) {
        const auto own = std::find_if(sections.begin(), sections.end(),
                                      [&](const Section& x) { return x.name == s.name; });
        ASSERT_NE(own, sections.end()) << s.name;
        EXPECT_EQ(shotCount(s.shots, s.endMark), shotCount(*own)) << s.name;
    }
}

// A section still being surveyed closes with an end byte; the next download
// brings its shots followed by more.
struct Growth {
    Section earlier;
    Section later;
};

Growth growingSection() {
    Section later = sampleSurvey(1, 6, 99).front();
    Section earlier = later;
    earlier.shots.resize(3);  // no EOC: the encoder closes it with an end byte
    return {earlier, later};
}

TEST_F(LibraryTest, AGrownSectionIsANewVersionAndTheEarlierOneStaysReadable) {
    const auto [earlier, later] = growingSection();
    const Section other = sample(2).back();
    for (const bool laterFirst : {false, true}) {
        SCOPED_TRACE(laterFirst ? "the longer version kept first" : "the shorter version first");
        Library library(path(laterFirst ? "b.sqlite" : "a.sqlite"));
        const ImportResult a = keep(library, bytesOf({laterFirst ? later : earlier, other}));
        EXPECT_EQ(a.newSections, 2u);
        const ImportResult b = keep(library, bytesOf({laterFirst ? earlier : later, other}));
        EXPECT_EQ(b.newSections, 0u);
        EXPECT_EQ(b.grownSections, laterFirst ? 0u : 1u);
        const std::vector<LibrarySection> listed = library.sections();
        ASSERT_EQ(listed.size(), 2u);
        const auto grown = std::find_if(listed.begin(), listed.end(), [&](const auto& s) {
            return s.name == later.name && s.date == later.dateSurvey;
        });
        ASSERT_NE(grown, listed.end());
        EXPECT_EQ(grown->versions, 2);
        EXPECT_EQ(grown->shots, later.shots.size());
        EXPECT_EQ(library.sectionsById(std::vector{grown->id}), std::vector{later});
        const std::vector<SectionVersion> versions = library.versions(grown->id);
        ASSERT_EQ(versions.size(), 2u);
        EXPECT_EQ(library.version(versions.front().versionId), earlier);
        EXPECT_EQ(library.version(versions.back().versionId), later);
        EXPECT_TRUE(library.check().clean());
    }
}

TEST_F(LibraryTest, AnIncompleteDownloadIsKeptMarkedAndNeverTakenAsWhole) {
    const std::vector<Section> all = sample(4);
    std::vector<uint8_t> cut = bytesOf(all);
    cut.resize(cut.size() - 20);  // the cable pulled inside the last section
    const auto [earlier, later] = growingSection();

    Library library(path());
    keep(library, bytesOf({earlier}));
    // The incomplete download also brings a longer version of a kept section.
    std::vector<uint8_t> cutWithGrowth = bytesOf({later});
    cutWithGrowth.insert(cutWithGrowth.end(), cut.begin(), cut.end());
    const ImportResult result = keep(library, cutWithGrowth, false);
    EXPECT_EQ(result.newSections, 3u);  // the three complete sections; the cut one is not kept
    EXPECT_EQ(library.downloads().front().whole, false);
    std::vector<LibrarySection> listed = library.sections();
    ASSERT_EQ(listed.size(), 4u);
    for (const LibrarySection& s : listed) {
        if (s.name == earlier.name && s.date == earlier.dateSurvey) {
            // A whole download's version stays the listed one.
            EXPECT_EQ(s.shots, earlier.shots.size());
            EXPECT_FALSE(s.onlyIncomplete);
        } else {
            EXPECT_TRUE(s.onlyIncomplete) << s.name;
        }
    }
    EXPECT_EQ(library.downloadBytes(library.downloads().front().id), cutWithGrowth);

    // A whole download of the same sections makes them whole ones.
    keep(library, bytesOf({later, all[0], all[1], all[2]}));
    listed = library.sections();
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                             [](const LibrarySection& s) { return s.onlyIncomplete; }));
    EXPECT_EQ(library.sectionsById(std::vector{listed.front().id}).size(), 1u);
    EXPECT_TRUE(library.check().clean());
}

void expectRefused(const std::string& path, LibraryError::Kind kind, const std::string& words) {
    const std::string before = test::slurp(path);
    try {
        Library library(path);
        ADD_FAILURE() << "opened " << path;
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::slurp(path), before);
    EXPECT_FALSE(fs::exists(path + "-wal"));
}

void expectRefusedReadOnly(const std::string& path, const std::string& words) {
    const std::string before = test::slurp(path);
    try {
        Library library(path, Library::Access::ReadOnly);
        ADD_FAILURE() << "opened " << path;
    } catch (const LibraryError& error) {
        EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::slurp(path), before);
}

void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(LibraryTest, AFileThatIsNotALibraryIsNeverTouched) {
    { std::ofstream(path("notes.txt")) << "my survey notes, not a database\n"; }
    expectRefused(path("notes.txt"), LibraryError::Kind::NotALibrary, "not a Quavin library");
    runSql(path("other.sqlite"), "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    expectRefused(path("other.sqlite"), LibraryError::Kind::NotALibrary, "not a Quavin library");
    fs::create_directories(path("folder"));
    EXPECT_THROW(Library(path("folder")), LibraryError);
    try {
        Library library(path("missing/library.sqlite"));
        ADD_FAILURE() << "a library was made in a folder that is not there";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Kind::Unavailable);
    }
}

// An empty file (version 0, as `touch` leaves it) is migrated in place, and
// what went in is there when it is opened again.
TEST_F(LibraryTest, AnEmptyFileBecomesALibrary) {
    { std::ofstream empty(path()); }
    {
        Library library(path());
        keep(library, bytesOf(sample(2)));
    }
    Library reopened(path());
    EXPECT_EQ(reopened.sections().size(), 2u);
    EXPECT_TRUE(reopened.check().clean());
}

TEST_F(LibraryTest, ANewerSchemaIsRefusedAndLeftUnchanged) {
    {
        Library library(path());
        keep(library, bytesOf(sample(2)));
    }
    runSql(path(), "PRAGMA journal_mode = DELETE; PRAGMA user_version = 7;");
    expectRefused(path(), LibraryError::Kind::NewerSchema, "newer Quavin Link");
}

TEST_F(LibraryTest, ADamagedFileIsReportedAsSuch) {
    {
        Library library(path());
        keep(library, sampleTransferBuffer(400, 10, 1));
    }
    runSql(path(), "PRAGMA journal_mode = DELETE;");
    // Overwrite a page in the middle of the file with zeros and noise.
    {
        std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8 * 4096);
        const std::string noise(4096, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    try {
        Library library(path());
        EXPECT_FALSE(library.check().clean());
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Kind::Corrupt) << error.what();
    }
}

TEST_F(LibraryTest, CheckFindsAStoredFigureThatItsBytesContradict) {
    {
        Library library(path());
        keep(library, bytesOf(sample(3)));
    }
    runSql(path(), "UPDATE section_versions SET shot_count = shot_count + 1 WHERE id = 2;");
    Library library(path());
    const LibraryCheck report = library.check();
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems.front().find("(version 2)"), std::string::npos);
}

// Flips one bit of a kept section version's bytes, as a failing disk would.
void flipBit(const std::string& path, int64_t versionId, std::size_t byte) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT raw FROM section_versions WHERE id = ?", -1, &read, nullptr);
    sqlite3_bind_int64(read, 1, versionId);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(read, 0));
    std::vector<uint8_t> raw(data, data + sqlite3_column_bytes(read, 0));
    sqlite3_finalize(read);
    ASSERT_LT(byte, raw.size());
    raw[byte] ^= 0x01;
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db, "UPDATE section_versions SET raw = ? WHERE id = ?", -1, &write, nullptr);
    sqlite3_bind_blob(write, 1, raw.data(), static_cast<int>(raw.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(write, 2, versionId);
    EXPECT_EQ(sqlite3_step(write), SQLITE_DONE);
    sqlite3_finalize(write);
    sqlite3_close(db);
}

// A section whose kept bytes no longer match their hash is never given out
// (an export would write a changed value); check names it.
TEST_F(LibraryTest, ASectionWhoseBytesNoLongerMatchTheirHashIsRefusedByName) {
    const std::vector<Section> all = sample(3);
    {
        Library library(path());
        keep(library, bytesOf(all));
    }
    flipBit(path(), 2, 40);
    Library library(path());
    int64_t damaged = 0;
    for (const LibrarySection& s : library.sections()) {
        if (s.versionId == 2) damaged = s.id;
    }
    ASSERT_NE(damaged, 0);
    const std::string name = library.sections().front().name;
    for (const bool byVersion : {true, false}) {
        try {
            if (byVersion) {
                library.version(2);
            } else {
                library.sectionsById(std::vector{damaged});
            }
            ADD_FAILURE() << "damaged bytes were given out";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.kind(), LibraryError::Kind::Corrupt);
            EXPECT_NE(std::string(error.what()).find("no longer match their hash"),
                      std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("(version 2)"), std::string::npos);
        }
    }
    EXPECT_TRUE(library.version(1).has_value());  // the others stay readable
    const LibraryCheck report = library.check();
    ASSERT_FALSE(report.problems.empty());
    const Section stored = decodeSections(bytesOf(all), kYear)[1];
    EXPECT_NE(report.problems.front().find("section " + stored.name + " of "), std::string::npos)
        << report.problems.front();
    EXPECT_NE(report.problems.front().find("do not match their hash"), std::string::npos);
}

// Early development builds wrote other tables under the same version
// numbers: such a file is refused, naming what it lacks, and left untouched.
TEST_F(LibraryTest, ALibraryThatLacksItsVersionsTablesIsRefusedByName) {
    struct Case {
        const char* what;
        const char* sql;
        const char* named;
    };
    const Case cases[] = {
        {"version 3 without the caves", "DROP TABLE caves; DROP TABLE cave_trips;",
         "lacks table caves, table cave_trips"},
        {"a column missing", "ALTER TABLE corrections DROP COLUMN previous;",
         "lacks column corrections.previous"},
        {"version 2 without its shots", "PRAGMA user_version = 2;",
         "library version 2 but lacks table shots"},
        {"made before the mark, without caves",
         "PRAGMA application_id = 0; DROP TABLE cave_sections;", "lacks table cave_sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(std::string(c.what) + ".sqlite");
        { Library library(file); }
        runSql(file, "PRAGMA journal_mode = DELETE;");
        runSql(file, c.sql);
        expectRefused(file, LibraryError::Kind::WrongSchema, c.named);
    }
    // Made before the mark existed, with every table: still a library.
    { Library library(path("early.sqlite")); }
    runSql(path("early.sqlite"), "PRAGMA application_id = 0;");
    EXPECT_NO_THROW(Library(path("early.sqlite"), Library::Access::ReadOnly));
}

// A creation killed before it linked its file into place leaves
// NAME.new-PID-N behind; the next open removes those of a process that is
// gone or that are over a minute old, and leaves a creator at work alone.
TEST_F(LibraryTest, WhatAKilledCreationLeftIsRemovedOnTheNextOpen) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string me = std::to_string(::getpid());
    const std::string dead = path() + ".new-" + std::to_string(gone) + "-3";
    const std::string deadJournal = dead + "-journal";
    const std::string atWork = path() + ".new-" + me + "-90";
    const std::string stale = path() + ".new-" + me + "-91";
    const std::string other = path() + ".new-notes";
    for (const std::string& file : {dead, deadJournal, atWork, stale, other}) {
        std::ofstream(file) << "left";
    }
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    { Library library(path()); }
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(deadJournal));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(atWork));
    EXPECT_TRUE(fs::exists(other));
}

// A command that only reads never creates, migrates or writes a library.
TEST_F(LibraryTest, AReadOnlyOpenNeverCreatesOrChangesALibrary) {
    try {
        Library library(path("missing.sqlite"), Library::Access::ReadOnly);
        ADD_FAILURE() << "opened a library that is not there";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Kind::Missing);
        EXPECT_EQ(std::string(error.what()), "no library at " + path("missing.sqlite"));
    }
    EXPECT_FALSE(fs::exists(path("missing.sqlite")));

    {
        Library library(path());
        keep(library, bytesOf(sample(2)));
    }
    runSql(path(), "PRAGMA journal_mode = DELETE;");
    {
        Library reader(path(), Library::Access::ReadOnly);
        EXPECT_EQ(reader.sections().size(), 2u);
        EXPECT_TRUE(reader.check().clean());
        DownloadInput input;
        const std::vector<uint8_t> more = bytesOf(sample(3));
        input.bytes = more;
        EXPECT_THROW(reader.importDownload(input), LibraryError);
    }
    // An earlier schema read only is not brought up to date: it says so.
    const std::string earlier = path("earlier.sqlite");
    fs::copy_file(std::string(QUAVIN_FIXTURES) + "/library-v3.sqlite", earlier);
    expectRefusedReadOnly(earlier, "earlier Quavin Link");
}

// A device or a pipe given as the library is refused at once: no journal
// beside /dev/null, no open that waits for a writer.
TEST_F(LibraryTest, ASpecialFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const std::string& special : {std::string("/dev/null"), path("pipe")}) {
        SCOPED_TRACE(special);
        for (const auto access : {Library::Access::ReadWrite, Library::Access::ReadOnly}) {
            try {
                Library library(special, access);
                ADD_FAILURE() << "opened " << special;
            } catch (const LibraryError& error) {
                EXPECT_EQ(error.kind(), LibraryError::Kind::NotALibrary);
                EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos);
            }
        }
    }
    EXPECT_FALSE(fs::exists("/dev/null-journal"));
    EXPECT_FALSE(fs::exists("/dev/null-wal"));
}

// A download goes with the sections no other download has; what another
// download also brought stays, and the library checks clean after each.
TEST_F(LibraryTest, ARemovedDownloadTakesOnlyTheSectionsNoOtherHas) {
    const std::vector<Section> all = sample(5);
    const auto [earlier, later] = growingSection();
    Library library(path());
    const ImportResult first = keep(library, bytesOf({all[0], all[1], all[2], earlier}));
    const ImportResult second = keep(library, bytesOf({all[1], all[2], all[3], all[4], later}));
    ASSERT_EQ(library.sections().size(), 6u);

    const RemovedDownload removed = library.removeDownload(second.downloadId);
    EXPECT_EQ(removed.sectionsRemoved, 2u);  // all[3] and all[4]
    EXPECT_EQ(removed.versionsRemoved, 1u);  // the grown version of `earlier`
    std::vector<LibrarySection> listed = library.sections();
    ASSERT_EQ(listed.size(), 4u);
    for (const LibrarySection& s : listed) {
        EXPECT_EQ(s.firstDownload, first.downloadId);
        if (s.name == earlier.name && s.date == earlier.dateSurvey) {
            EXPECT_EQ(s.versions, 1);
            EXPECT_EQ(s.shots, earlier.shots.size());
        }
    }
    EXPECT_EQ(library.downloads().size(), 1u);
    EXPECT_TRUE(library.check().clean());

    try {
        library.removeDownload(second.downloadId);
        ADD_FAILURE() << "removed a download twice";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.kind(), LibraryError::Kind::Missing);
    }
    library.removeDownload(first.downloadId);
    EXPECT_TRUE(library.sections().empty());
    EXPECT_EQ(library.database().scalar("SELECT count(*) FROM raw_downloads"), 0);
    EXPECT_EQ(library.database().scalar("SELECT count(*) FROM section_versions"), 0);
    EXPECT_TRUE(library.check().clean());
}

// A section that is in a cave or has corrections holds the caver's work:
// the download that alone brought it is not removed, and the refusal names it.
TEST_F(LibraryTest, ADownloadWhoseSectionHoldsTheCaversWorkIsNotRemoved) {
    const std::vector<Section> all = sample(2);
    Library library(path());
    const ImportResult first = keep(library, bytesOf(all));
    const int64_t section = library.sections().front().id;
    const std::string name = library.sections().front().name;
    struct Case {
        const char* sql;
        const char* words;
    };
    const Case cases[] = {
        {"INSERT INTO caves VALUES (1, 'Blue Spring', 'blue spring');"
         "INSERT INTO cave_trips(id, cave_id, trip_date) VALUES (1, 1, '2025-01-01');"
         "INSERT INTO cave_sections(cave_id, section_id, position, survey_name, trip_id) "
         "VALUES (1, SECTION, 0, 'S', 1);",
         "is in the cave Blue Spring"},
        {"DELETE FROM cave_sections; INSERT INTO corrections(section_id, made_utc_ms, "
         "utc_offset_minutes, kind, shot_downloaded, shot_inserted, field, station, value, "
         "previous) VALUES (SECTION, 0, 0, 'set', 0, 0, 'length', 0, '1.00', '2.00');",
         "has corrections"},
    };
    for (const Case& c : cases) {
        std::string sql = c.sql;
        sql.replace(sql.find("SECTION"), 7, std::to_string(section));
        library.database().exec(sql.c_str());
        try {
            library.removeDownload(first.downloadId);
            ADD_FAILURE() << "removed a section holding the caver's work";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.kind(), LibraryError::Kind::Refused);
            EXPECT_NE(std::string(error.what()).find("section " + name), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
        EXPECT_EQ(library.sections().size(), 2u);
        EXPECT_EQ(library.downloads().size(), 1u);
    }
}

TEST_F(LibraryTest, EveryFixtureGoesInAndChecksClean) {
    Library library(path());
    std::size_t files = 0;
    std::vector<fs::path> fixtures;
    for (const auto& entry : fs::recursive_directory_iterator(QUAVIN_FIXTURES)) {
        if (entry.path().extension() == ".dmp") fixtures.push_back(entry.path());
    }
    std::sort(fixtures.begin(), fixtures.end());
    for (const fs::path& fixture : fixtures) {
        SCOPED_TRACE(fixture.string());
        const std::vector<uint8_t> bytes = readDmpFile(fixture.string());
        keep(library, bytes, true, fixture.string());
        ++files;
    }
    ASSERT_GT(files, 0u);
    const LibraryCheck report = library.check();
    EXPECT_TRUE(report.clean());
    EXPECT_EQ(report.downloads, library.downloads().size());
    EXPECT_GT(report.shots, 0u);
}

}  // namespace
}  // namespace quavin
