// What the caver types into a cave is refused with the reason when no export
// could carry it (text that is not UTF-8, a line break in a name, a name past
// 100 characters), and what the caver wrote on a section reaches the cave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cavelibrarytest.h"
#include "cavestore.h"
#include "correctionstore.h"
#include "shotbuilder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// Gives each test a library file of its own in a fresh folder; keepOne puts one downloaded section
// into it.
class CaveText : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests apart, and clearing the folder first
        // drops whatever a killed earlier run left there.
        folder_ = fs::temp_directory_path() /
                  ("quavin-cavetext-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path() const { return (folder_ / "library.sqlite").string(); }

    // One section of three legs kept in the library; its id.
    static int64_t keepOne(Library& library) {
        // The section reaches the library only as an encoded download passed to importDownload, so
        // the cave code meets it as it would any imported section.
        Section s;
        s.name = "P01";
        s.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 5, 10, 0, 0);
        for (int k = 0; k < 3; ++k) s.shots.push_back(test::leg(5.0, 900, k, k + 1.0));
        const std::vector<uint8_t> bytes = encodeSections({s}, 5);
        DownloadInput input;
        input.bytes = bytes;
        // The decode year is the year of the survey date set above.
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-0042";
        library.importDownload(input);
        // The library is new for each test, so the only listed section is the one just kept.
        return library.sections().front().id;
    }

    fs::path folder_;
};

// Appends the piece the given number of times. A two-byte piece repeated 100 times gives 100
// characters in 200 bytes, which is how the 100-character limit is shown to count characters, not
// bytes.
std::string repeated(std::string_view character, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += character;
    return text;
}

TEST_F(CaveText, NamesTeamAndNotesAreCheckedWhereTheyComeIn) {
    Library library(path());
    const int64_t sectionId = keepOne(library);
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");
    store.addSections(caveId, std::vector<int64_t>{sectionId});
    // This first trip is the base each trip case copies. Each updateTrip call therefore differs
    // from the stored trip in one field, and the cases do not build on one another.
    const cave::Trip trip = store.load(caveId).trips.at(0);

    const std::string accents = repeated("\xC3\xA9", 100);  // 100 characters, 200 bytes
    const std::string tooLong = repeated("x", 101);
    // Each case has a label, one call, and the exact refusal text expected, or "(not refused)" for
    // a call that must go through.
    const struct {
        const char* what;
        std::function<void()> call;
        std::string refused;
    } cases[] = {
        {"cave: 100 characters", [&] { store.createCave(accents); }, "(not refused)"},
        {"cave: 101 characters", [&] { store.createCave(tooLong); },
         "A cave name can be at most 100 characters (this one has 101)."},
        {"cave: Latin-1", [&] { store.createCave("Gro\xDF"); },
         "A cave name is not UTF-8 text: byte 4 (0xDF) is not UTF-8."},
        {"cave: escape", [&] { store.createCave("a\x1B[2Jb"); },
         "A cave name cannot hold a line break or another control character."},
        {"station: 101 characters",
         [&] {
             // All three station cases rename the same station key, with the two refused ones
             // first. So the 100-character name is the only one that can be left stored.
             store.renameStation(caveId, {sectionId, 1}, tooLong);
         },
         "A station name can be at most 100 characters (this one has 101)."},
        {"station: not UTF-8",
         [&] {
             store.renameStation(caveId, {sectionId, 1}, "s\xFF");
         },
         "A station name is not UTF-8 text: byte 2 (0xFF) is not UTF-8."},
        {"station: 100 characters",
         [&] {
             store.renameStation(caveId, {sectionId, 1}, accents);
         },
         "(not refused)"},
        {"team: 101 characters",
         [&] {
             cave::Trip t = trip;
             t.team = {{tooLong, {}}};
             store.updateTrip(t);
         },
         "A team member name can be at most 100 characters (this one has 101)."},
        {"team: not UTF-8",
         [&] {
             cave::Trip t = trip;
             // Refusals count bytes from 1: "Ann " fills bytes 1 to 4, so the first bad byte is
             // byte 5.
             t.team = {{"Ann \xC0\xAF", {}}};
             store.updateTrip(t);
         },
         "A team member name is not UTF-8 text: byte 5 (0xC0) is not UTF-8."},
        {"role: not UTF-8",
         [&] {
             cave::Trip t = trip;
             t.team = {{"Ann", {"tape\xFE"}}};
             store.updateTrip(t);
         },
         "A role is not UTF-8 text: byte 5 (0xFE) is not UTF-8."},
        {"trip notes: not UTF-8",
         [&] {
             cave::Trip t = trip;
             // A line break is accepted in a note. The letters of "dived" and the newline take
             // bytes 1 to 6, and the bad byte is reported as byte 7.
             t.notes = "dived\n\xED\xA0\x80";
             store.updateTrip(t);
         },
         "A trip note is not UTF-8 text: byte 7 (0xED) is not UTF-8."},
        {"trip notes: an escape",
         [&] {
             cave::Trip t = trip;
             // Notes take line breaks and tabs, as the last case shows, but an escape byte is
             // still refused.
             t.notes = "ok\x1B[0m";
             store.updateTrip(t);
         },
         "A trip note cannot hold a control character."},
        {"trip notes: lines and tabs",
         [&] {
             cave::Trip t = trip;
             // Quotes, a semicolon, a hash and a backslash are all taken as they are; the load
             // below checks that the notes come back byte for byte.
             t.team = {{"Ann \"Ace\" Smith", {"tape", "notes"}}};
             t.notes = "line one;\r\n\tline two # \\";
             store.updateTrip(t);
         },
         "(not refused)"},
    };
    for (const auto& c : cases) EXPECT_EQ(test::caveRefusal(c.call), c.refused) << c.what;

    // What was refused left nothing behind; what was taken is kept whole.
    const cave::Cave cave = store.load(caveId);
    EXPECT_EQ(cave.trips.at(0).notes, "line one;\r\n\tline two # \\");
    // There is one entry only: the two refused renames stored nothing, and the accepted rename is
    // the 100-character name.
    ASSERT_EQ(cave.stationNames.size(), 1u);
    EXPECT_EQ(cave.stationNames[0].name, accents);
    EXPECT_EQ(store.caves().size(), 2u);  // Blue Spring and the 100-character one
}

// A shot note and a station note made as corrections reach the cave the
// exports are written from.
TEST_F(CaveText, TheCaveCarriesTheSectionsNotes) {
    Library library(path());
    const int64_t sectionId = keepOne(library);
    {
        CorrectionStore corrections(library);
        // A SetValue on the Note field of shot key 1 is how a shot note is made.
        ASSERT_TRUE(
            corrections
                .correct(sectionId,
                         {Correction::Kind::SetValue, {1, 0}, ShotField::Note, 0, "squeeze", {}})
                .made());
        // A StationNote for key 2 carries the station's note text, with Length given as its field.
        ASSERT_TRUE(corrections
                        .correct(sectionId, {Correction::Kind::StationNote,
                                             {2, 0},
                                             ShotField::Length,
                                             0,
                                             "B: low crawl",
                                             {}})
                        .made());
    }
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");
    store.addSections(caveId, std::vector<int64_t>{sectionId});
    const cave::Cave cave = store.load(caveId);
    const cave::CaveSection& section = cave.sections.at(0);
    EXPECT_EQ(section.notes.shot(1), "squeeze");
    EXPECT_EQ(section.notes.station(2), "B: low crawl");
    // A shot with no note gives an empty string rather than failing.
    EXPECT_EQ(section.notes.shot(0), "");
    // Notes are not corrections of the survey: the comment lines say none.
    EXPECT_TRUE(section.corrections.empty());
}

}  // namespace
}  // namespace quavin
