// The library's history and content kept whole, through the real tool: an
// undo that would bring back a section whose download was removed is refused
// and `library check` names a cave broken by hand; join files as editors
// write them; names no export could carry refused; an id near 2^62 an error
// or a result, never an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cavetoolfixture.h"
#include "library.h"
#include "shotbuilder.h"
#include "sqlitedb.h"
#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// Builds a section of two 10 m legs, the first at bearing 0 and the second at 900 (north, then
// east, as in the ring of the stations test); `hour` gives each section its own survey time.
Section sectionNamed(const std::string& name, int hour) {
    Section section;
    section.name = name;
    section.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, hour, 0, 0);
    section.shots = {test::leg(10, 0, 1, 1), test::leg(10, 900, 1, 1)};
    return section;
}

class CaveIntegrityTest : public test::CaveToolTest {
protected:
    // Each importSections call is one download, so P01 comes from download 1 and P02 from download
    // 2; the tests rely on this when they run `library remove 2` to drop P02.
    void SetUp() override {
        makeFolder("quavin-cave-integrity");
        importSections({sectionNamed("P01", 10)});  // download 1
        importSections({sectionNamed("P02", 11)});  // download 2
        Library library(libraryPath());
        // Keys the library ids by section name, as strings ready for `--section`; if two sections
        // shared a name, the later one would replace the earlier.
        for (const LibrarySection& s : library.sections()) ids_[s.name] = std::to_string(s.id);
        ASSERT_EQ(cave({"new", "Grotte"}).exitCode, 0);
        const test::ToolRun added =
            cave({"add", "Grotte", "--section", ids_["P01"], "--section", ids_["P02"]});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    // Puts `library --library <path>` before the given arguments, so callers pass only the
    // subcommand and its options.
    test::ToolRun library(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"library", "--library", libraryPath()};
        all.insert(all.end(), args.begin(), args.end());
        return test::runTool(QUAVIN_TOOL, all);
    }

    // SQL run on the library as another program (or a hand) would.
    void alter(const char* sql) const {
        // Opens the library file read-write directly and not through the tool, so whatever the SQL
        // breaks is damage the tool never made and must find for itself.
        sqlite::Database db(libraryPath(), SQLITE_OPEN_READWRITE);
        db.exec(sql);
    }

    // Writes the bytes in binary mode so that CR, CRLF and BOM bytes reach the file unchanged; the
    // temporary stream closes at the end of the statement, so the file is complete before its path
    // is returned.
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Library id of each imported section by name, filled in SetUp.
    std::map<std::string, std::string> ids_;
};

// The cave's latest edit removes P02 and its download then goes, so an undo would add back a
// section the library no longer has; the undo must fail, the cave must keep its one section, and
// `check` must still pass.
TEST_F(CaveIntegrityTest, AnUndoDoesNotBringBackASectionWhoseDownloadWasRemoved) {
    ASSERT_EQ(cave({"remove", "Grotte", "P02"}).exitCode, 0);
    const test::ToolRun removed = library({"remove", "2"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;  // P02 is in no cave now

    const test::ToolRun undo = cave({"--undo"});
    EXPECT_EQ(undo.exitCode, 1) << undo.out;
    EXPECT_NE(undo.err.find("the section's download was removed (P02 is no longer in the library)"),
              std::string::npos)
        << undo.err;
    const test::ToolRun show = cave({"show", "Grotte"});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("1 sections"), std::string::npos) << show.out;
    const test::ToolRun clean = library({"check"});
    EXPECT_EQ(clean.exitCode, 0) << clean.err;
    EXPECT_NE(clean.out.find("1 caves"), std::string::npos) << clean.out;

    // Broken by hand: the library no longer has the cave's section, a join
    // points at a section the cave does not hold, a name holds a line break.
    alter(("DELETE FROM sections WHERE id = " + ids_["P01"]).c_str());
    // Cave 1 is Grotte; library sections 77 and 78 are not in it, which is what the expected
    // message names.
    alter(
        "INSERT INTO cave_joins (cave_id, a_section, a_shot_downloaded, a_shot_inserted, "
        "a_to_station, b_section, b_shot_downloaded, b_shot_inserted, b_to_station) "
        "VALUES (1, 77, 0, 0, 0, 78, 0, 0, 0)");
    // char(10) is a line feed, so after the break the instrument holds a second line starting with
    // `*include`, like a Survex directive.
    alter("UPDATE cave_trips SET notes = 'ok', instrument = 'QV' || char(10) || '*include x'");
    // Points the edit history at an edit far past any that was recorded.
    alter("UPDATE cave_edit_state SET applied_up_to = 99");
    const test::ToolRun broken = library({"check"});
    EXPECT_EQ(broken.exitCode, 1);
    for (const char* named :
         {"cave \"Grotte\": section P01 is no longer in the library",
          "cave \"Grotte\": join 1 is on library section 77 or 78, which is not in the cave",
          "cave \"Grotte\": trip 1's instrument cannot hold a line break",
          "the cave edit history says edit 99 is the latest in force"}) {
        // All four faults must be reported by the same check run, not only the first one found.
        EXPECT_NE(broken.err.find(named), std::string::npos) << named << "\n" << broken.err;
    }
}

TEST_F(CaveIntegrityTest, JoinFilesAsEditorsWriteThemAndNoneThatIsNot) {
    // A UTF-8 byte-order mark, CRLF line ends, a trailing comment and a blank line: the join must
    // still read one pair from it.
    const fs::path windows =
        file("windows.txt", "\xEF\xBB\xBF# made on Windows\r\nP02.0 P01.2  # the sump\r\n\r\n");
    test::ToolRun run = cave({"join", "Grotte", "--from", windows.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Joined: P02.0 is P01.2."), std::string::npos) << run.out;

    struct Refused {
        std::string path;
        std::string said;
    };
    // /dev/zero never ends, so only the 16 MiB limit stops the read; missing.txt is never created.
    const std::vector<Refused> refused = {
        {file("empty.txt", "").string(), "holds no pair of stations"},
        {file("comments.txt", "# nothing yet\n\n").string(), "holds no pair of stations"},
        {"/dev/zero", "is longer than 16 MiB"},
        {(folder_ / "missing.txt").string(), "Cannot read"},
    };
    for (const Refused& r : refused) {
        run = cave({"join", "Grotte", "--from", r.path});
        EXPECT_EQ(run.exitCode, 1) << r.path;
        EXPECT_NE(run.err.find(r.said), std::string::npos) << r.path << ": " << run.err;
        // Each refusal must also say that none of the file was applied.
        EXPECT_NE(run.err.find("nothing was joined"), std::string::npos) << run.err;
    }

    // A bare CR with no LF ends the only line.
    const fs::path mac = file("mac.txt", "P02.2 P01.0\r");
    run = cave({"join", "Grotte", "--from", mac.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The refused files recorded no edit: the latest is the last join.
    run = cave({"--undo"});
    // Undo works from the latest edit back: the CR join first, then the CRLF join.
    EXPECT_NE(run.out.find("Undone: join P02.2 = P01.0"), std::string::npos) << run.out;
    run = cave({"--undo"});
    EXPECT_NE(run.out.find("Undone: join P02.0 = P01.2"), std::string::npos) << run.out;
}

TEST_F(CaveIntegrityTest, NamesTakeOnlyWhatEverySurveyProgramReads) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The split literal stops the hex escape from taking the following `a`; each case must be
    // refused with exit 1 and the reason on stderr.
    const std::vector<Case> cases = {
        {{"new", "Grotte \xF0\x9F\xA6\x87"}, "Basic Multilingual Plane"},  // a bat
        {{"rename", "Grotte", "\xF0\xA0\x80\x80"}, "Basic Multilingual Plane"},
        {{"name", "Grotte", "P01.0",
          "entr\xE2\x80\xA8"
          "ance"},
         "cannot hold a line break"},
        {{"trip", "Grotte", "1", "--member", "Ana \xF0\x9F\x98\x80"}, "Basic Multilingual Plane"},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = cave(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
    }
    // A name of the Basic Multilingual Plane, any script, is taken.
    EXPECT_EQ(cave({"rename", "Grotte", "Gouffre \xE6\xB4\x9E"}).exitCode, 0);
}

TEST_F(CaveIntegrityTest, AHugeIdIsAnErrorOrAResultNeverAnAbort) {
    // Moves P02 to id 2^62, changing section_versions first so its rows still point at P02.
    const std::string huge = "4611686018427387904";  // 2^62
    alter(("UPDATE section_versions SET section_id = " + huge + " WHERE section_id = " +
           ids_["P02"] + "; UPDATE sections SET id = " + huge + " WHERE id = " + ids_["P02"])
              .c_str());
    const test::ToolRun list = library({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("P02"), std::string::npos) << list.out;
    // Exit 0 or 1 are both accepted for each command, since P02 is already in Grotte, but any
    // other code, such as an abort, fails the test.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "Grotte", "--section", huge},
          std::vector<std::string>{"new", "Other"},
          std::vector<std::string>{"add", "Other", "--section", huge},
          std::vector<std::string>{"show", "Other"}}) {
        const test::ToolRun run = cave(args);
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << args[0] << " " << run.exitCode << ": " << run.err;
    }
}

}  // namespace
}  // namespace quavin
