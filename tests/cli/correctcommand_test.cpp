// quavin correct on a real library file, and the exports it changes: cavern
// places the stations where the correction puts them, --raw and an undone
// correction give the raw export byte for byte, and the survey texts say what
// was corrected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shellrun.h"
#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// A station position from one dump3d NODE line. The test treats x as east and y as north, since it
// compares them with sin and cos of a compass bearing, and z as the gauge depth.
struct Point {
    double x = 0, y = 0, z = 0;
};

// Each test gets its own temporary folder, named after the process id and the test's name, so no
// two tests share a library. SetUp imports the sample download into a fresh library there, and
// every quavin() call points at that library.
class CorrectCommand : public ::testing::Test {
protected:
    // The order matters. The folder is emptied and recreated before the import, and the import
    // must succeed before the listing is checked, because the tests address sections by the
    // numbers the import gives them.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quavin-correct-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run with the same pid and test name could have left a library here, and its
        // corrections would leak into this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        dmp = std::string(QUAVIN_FIXTURES) + "/survey-sample-v5.dmp";
        const test::ToolRun imported = quavin("library import '" + dmp + "'");
        // A fatal failure in SetUp stops gtest from running the test body, so no test works on an
        // empty library.
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        // Imported in file order: section 1 is P01 (shot 0: 14.27 m at 140.2°).
        ASSERT_NE(quavin("library list").out.find("1\tP01"), std::string::npos);
    }
    // This also removes the exported texts and cavern's .3d files.
    void TearDown() override { fs::remove_all(dir); }

    // The tool on this test's own library.
    test::ToolRun quavin(const std::string& args) {
        // --library is appended after the caller's arguments, so every command reads and writes
        // only this test's database.
        return test::runTool(QUAVIN_TOOL,
                             args + " --library '" + (dir / "lib.sqlite").string() + "'");
    }
    // Exports the download file, not the library, to NAME.svx in the test folder. The tests expect
    // the library's corrections for that download to be applied unless --raw is in options.
    // --force lets a name be written again. The text is read even if the export failed, so a
    // failure shows as this EXPECT plus a mismatch in the caller.
    std::string exported(const std::string& name, const std::string& options = "") {
        const test::ToolRun run = quavin("export '" + dmp + "' --force " + options + " --svx '" +
                                         (dir / name).string() + "'");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // --svx is given without an extension; the tool adds ".svx", so this is the file it wrote.
        return slurp(dir / (name + ".svx"));
    }
    // Station -> position, as cavern computes them from the file.
    std::map<std::string, Point> positions(const std::string& name) {
        const test::ShellRun cavern =
            test::shell("cd '" + dir.string() + "' && cavern '" + name + ".svx'");
        EXPECT_EQ(cavern.status, 0) << cavern.output;
        const test::ShellRun dump = test::shell("dump3d '" + (dir / (name + ".3d")).string() + "'");
        std::map<std::string, Point> stations;
        // Groups 1 to 3 are the three coordinates and group 4 is the bracketed station name. For
        // example, "NODE 1.00 2.00 -28.00 [p01.1]" becomes stations["p01.1"] = {1, 2, -28}. If a
        // name appears in several NODE lines, the last one wins.
        const std::regex node(R"(NODE (\S+) (\S+) (\S+) \[([^\]]+)\])");
        for (auto it = std::sregex_iterator(dump.output.begin(), dump.output.end(), node);
             it != std::sregex_iterator(); ++it) {
            stations[(*it)[4]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
        }
        return stations;
    }

    fs::path dir;
    std::string dmp;
};

// Lengthening shot 0 of section 1 from 14.27 m to 24.27 m must show in the command's reply, in a
// comment and in the leg of the export, and in cavern's positions. Then --raw, --undo and --redo
// must give back byte-identical texts.
TEST_F(CorrectCommand, ACorrectedLengthMovesTheStationsAndUndoGivesTheRawExportBack) {
    if (!test::installed("cavern") || !test::installed("dump3d")) {
        GTEST_SKIP() << "cavern (Debian package survex) is not installed";
    }
    // Captured before any correction; this is the reference for both --raw and --undo.
    const std::string raw = exported("raw");
    const std::map<std::string, Point> before = positions("raw");

    // "1 0" means section 1, shot 0. SetUp has checked that section 1 is P01.
    const test::ToolRun made = quavin("correct 1 0 length 24.27");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "section 1: shot #0 length 24.27 (was 14.27)\n");
    const std::string corrected = exported("corrected");
    EXPECT_NE(corrected.find("; corrected: shot 0-1: length 24.27 was 14.27\n"), std::string::npos);
    EXPECT_NE(corrected.find("\n0 1 24.27 140.2 "), std::string::npos);

    // Every station after the leg moves further along its bearing by what the
    // longer tape adds in plan (the leg climbs from 28.00 m to 25.17 m depth);
    // the depths (from the gauge) and the other sections stay.
    const std::map<std::string, Point> after = positions("corrected");
    // Worked numbers: rise = 2.83 m. The new plan length is sqrt(589.03 - 8.01), about 24.104, and
    // the old one is sqrt(203.63 - 8.01), about 13.987. So further is about 10.118 m, or roughly
    // +6.48 m east and -7.77 m north at 140.2°.
    const double bearing = 140.2 * std::numbers::pi / 180.0;
    const double rise = 28.00 - 25.17;
    const double further =
        std::sqrt(24.27 * 24.27 - rise * rise) - std::sqrt(14.27 * 14.27 - rise * rise);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, point] : before) {
        const Point& moved = after.at(name);
        // p01.0 is where shot 0 starts, so it stays put. Every later P01 station shifts, and
        // stations of the other sections must not move.
        const bool downstream = name.starts_with("p01.") && name != "p01.0";
        EXPECT_NEAR(moved.x - point.x, downstream ? further * std::sin(bearing) : 0.0, 0.011)
            << name;
        EXPECT_NEAR(moved.y - point.y, downstream ? further * std::cos(bearing) : 0.0, 0.011)
            << name;
        EXPECT_NEAR(moved.z, point.z, 0.001) << name;
    }

    // --raw ignores the stored corrections, so it must match the export taken before the
    // correction.
    EXPECT_EQ(exported("asdownloaded", "--raw"), raw);
    // Undo, then redo, must restore each text byte for byte. The order matters: redo has something
    // to apply only after the undo.
    ASSERT_EQ(quavin("correct --undo").exitCode, 0);
    EXPECT_EQ(exported("undone"), raw);
    ASSERT_EQ(quavin("correct --redo").exitCode, 0);
    EXPECT_EQ(exported("redone"), corrected);
}

// Four corrections on section 2, in this order: delete shot 1, rename it Upper, split it at shot 2
// into a new part Lower, and reverse shot 0 of that part, addressed as 2/2. Because the split
// comes after the delete and rename, their comments sit under Upper, and Lower carries the split
// and reverse comments.
TEST_F(CorrectCommand, EveryExportSaysWhatWasCorrected) {
    ASSERT_EQ(quavin("correct 2 1 delete").exitCode, 0);
    ASSERT_EQ(quavin("correct 2 rename Upper").exitCode, 0);
    ASSERT_EQ(quavin("correct 2 split 2 Lower").exitCode, 0);
    ASSERT_EQ(quavin("correct 2/2 0 reverse").exitCode, 0);
    const test::ToolRun run =
        quavin("library export --section 2 --svx '" + (dir / "two").string() + "' --th '" +
               (dir / "two").string() + "' --dat '" + (dir / "two").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Exporting section 2 writes two sections because of the split.
    EXPECT_NE(run.out.find("wrote 2 sections"), std::string::npos) << run.out;
    const std::string svx = slurp(dir / "two.svx");
    EXPECT_NE(svx.find("*begin Upper\n; direction SURVEY_IN\n; corrected: name Upper, was P02\n"
                       "; corrected: shot deleted at station 1, was type=STD length="),
              std::string::npos)
        << svx;
    EXPECT_NE(svx.find("*begin Lower\n; direction SURVEY_IN\n; corrected: split off P02 as "
                       "downloaded\n; corrected: shot 0-1 reversed: headingIn "),
              std::string::npos)
        << svx;
    // The .th file writes each correction as an indented "#" comment. The .dat file joins the
    // direction and the corrections into one COMMENT: field separated by "; ".
    EXPECT_NE(slurp(dir / "two.th").find("  # corrected: name Upper, was P02\n"),
              std::string::npos);
    EXPECT_NE(slurp(dir / "two.dat")
                  .find("COMMENT:direction SURVEY_IN; corrected: name Upper, was "
                        "P02; corrected: shot deleted at station 1"),
              std::string::npos);
    // With --raw none of the four corrections apply, so no "corrected" text appears and the
    // section keeps its downloaded name P02.
    const test::ToolRun raw =
        quavin("library export --section 2 --raw --svx '" + (dir / "raw").string() + "'");
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(slurp(dir / "raw.svx").find("corrected"), std::string::npos);
    EXPECT_NE(slurp(dir / "raw.svx").find("*begin P02"), std::string::npos);
    // Optional here: when cavern is installed, the corrected two-section text must still process.
    if (test::installed("cavern")) {
        const test::ShellRun cavern = test::shell("cd '" + dir.string() + "' && cavern two.svx");
        EXPECT_EQ(cavern.status, 0) << cavern.output;
    }
}

// One rejected correction: the arguments after "correct", and the exact reason expected after
// "refused: ".
struct Refused {
    const char* args;
    const char* reason;
};

// A value the code rejects gives exit 1 with its reason. A malformed command gives exit 2. Neither
// stores anything, which the empty --list and the failed undo at the end confirm.
TEST_F(CorrectCommand, ARefusedValuePrintsTheReasonAndStoresNothing) {
    for (const Refused& c : {
             Refused{"1 0 headingIn 360", "a heading is from 0 up to (not including) 360 degrees"},
             Refused{"1 0 length -1", "a length cannot be negative"},
             Refused{"1 0 depthOut 400", "the instrument reads depths from -327.68 to 327.67 m"},
             Refused{"1 0 pitchIn -95", "a pitch is from -90 to 90 degrees"},
             Refused{"1 0 type XYZ", "a shot type is one of CSA, CSB, STD, EOC"},
             Refused{"1 0 length 12,5", "\"12,5\" is not a number"},
             Refused{"1 0 restore", "the shot is not deleted"},
             Refused{"1 split 0 X", "a section is split between two shots, not at its ends"},
             Refused{"1 insert 0 length=x", "length: \"x\" is not a number"},
             Refused{"--revert 1", "the section is as downloaded"},
         }) {
        const test::ToolRun run = quavin(std::string("correct ") + c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_EQ(run.err, std::string("quavin correct: refused: ") + c.reason + "\n") << c.args;
    }
    // These must be usage errors (exit 2), not refusals. They include a shot or section number the
    // library lacks (shot 9 of section 1, section 77), an unknown field, a missing value, --undo
    // with an argument, --list combined with --undo, and part 3 of section 1, which was never
    // split.
    for (const char* usage :
         {"correct", "correct 1", "correct 1 9 length 1", "correct 77 0 length 1",
          "correct 1 0 colour red", "correct 1 0 length", "correct --undo 1",
          "correct --list --undo", "correct 1/3 0 length 1"}) {
        EXPECT_EQ(quavin(usage).exitCode, 2) << usage;
    }
    EXPECT_EQ(quavin("correct --list").out, "");
    const test::ToolRun undo = quavin("correct --undo");
    // With an empty history, undo is a failure (exit 1), not a usage error.
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_EQ(undo.err, "quavin correct: nothing to undo\n");
}

TEST_F(CorrectCommand, CorrectionsAreListedRevertedAndUndoneInOrder) {
    ASSERT_EQ(quavin("correct 1 0 headingOut 141").exitCode, 0);
    ASSERT_EQ(quavin("correct 3 note 1 'A: draughting rift'").exitCode, 0);
    // insert -1 adds a hand-typed shot before shot 0, so the old shot 0 becomes index 1 for the
    // revert below. The list shows how omitted fields are filled: headingOut copies headingIn, and
    // both depths read 28.00, the depth where shot 0 starts.
    ASSERT_EQ(quavin("correct 1 insert -1 length=1.5 headingIn=10").exitCode, 0);
    const test::ToolRun reverted =
        quavin("correct --revert 1 1 headingOut");  // #0, after the insert
    ASSERT_EQ(reverted.exitCode, 0) << reverted.err;
    // A revert goes back to the downloaded value and is itself stored as a new correction, the
    // fourth line of the list.
    EXPECT_EQ(reverted.out, "section 1: shot #0 headingOut reverted to 140.2 (was 141.0)\n");

    const std::string list = quavin("correct --list").out;
    // Each list line holds an id, a timestamp with its UTC offset, "section N NAME" and the
    // description. Only the name and the description are kept, so ids and times do not affect the
    // comparison.
    const std::regex line(
        R"(^(\d+)\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\tsection (\d) (P0\d)\t(.*)$)");
    std::vector<std::string> described;
    std::istringstream lines(list);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        described.push_back(m[3].str() + " " + m[4].str());
    }
    EXPECT_EQ(described,
              (std::vector<std::string>{
                  "P01 shot #0 headingOut 141.0 (was 140.2)",
                  "P03 note at the start of shot #1: A: draughting rift",
                  "P01 shot #-1.1 typed by hand: type=STD length=1.50 headingIn=10.0 "
                  "headingOut=10.0 pitchIn=0.0 pitchOut=0.0 depthIn=28.00 depthOut=28.00 "
                  "left=0.00 right=0.00 up=0.00 down=0.00",
                  "P01 shot #0 headingOut reverted to 140.2 (was 141.0)"}));

    // Undo works newest first: the revert, then the insert (only its exit code is checked here),
    // then the note.
    EXPECT_EQ(quavin("correct --undo").out,
              "undid: section 1: shot #0 headingOut reverted to 140.2 (was 141.0)\n");
    EXPECT_EQ(quavin("correct --undo").exitCode, 0);
    EXPECT_EQ(quavin("correct --undo").out,
              "undid: section 3: note at the start of shot #1: A: draughting rift\n");
    // An undone correction stays in the list, marked "(undone)".
    EXPECT_NE(quavin("correct --list 3").out.find("(undone)"), std::string::npos);
    // Redo re-applies the most recently undone correction.
    EXPECT_EQ(quavin("correct --redo").out,
              "redid: section 3: note at the start of shot #1: A: draughting rift\n");
}

}  // namespace
}  // namespace quavin
