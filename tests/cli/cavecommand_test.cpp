// quavin cave end to end on a real library file: a cave built, joined, named,
// fixed, calibrated, shown, exported (and the export processed by cavern) and
// processed by a script; refusals exit 1 with one line, bad usage exits 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cavetoolfixture.h"
#include "library.h"
#include "ringcave.h"
#include "shotbuilder.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// Runs `cavern --version` through the shell with all output discarded; std::system gives 0 only
// when the shell ran and cavern exited 0, so a missing cavern (the shell's own nonzero exit) makes
// the cavern-dependent parts skip instead of fail.
bool haveCavern() {
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

// A square loop in two sections of one day: P01 runs north then east, P02
// south then 10.2 m west, back to P01.0 short by 0.2 m.
std::vector<Section> squareSections() {
    // Ten-metre legs at 0, 900, 1800 and 2700 (north, east, south, west, as the comment above has
    // them) close all but the last leg's extra 0.2 m. Both sections are dated the same day an hour
    // apart, and `add --trip` brings in both as "2 sections ... (1 new trips)".
    std::vector<Section> sections(2);
    sections[0].name = "P01";
    sections[0].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 10, 0, 0);
    sections[0].shots = {test::leg(10, 0, 1, 1), test::leg(10, 900, 1, 1)};
    sections[1].name = "P02";
    sections[1].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 11, 0, 0);
    sections[1].shots = {test::leg(10, 1800, 1, 1), test::leg(10.2, 2700, 1, 1)};
    return sections;
}

// Each test gets its own folder and library holding the two square sections; the cave itself is
// built by each test through the tool.
class CaveCommandTest : public test::CaveToolTest {
protected:
    void SetUp() override {
        makeFolder("quavin-cave-cli");
        // importSections returns the library's section ids after the import (the P03 test gets 3
        // back after adding one section), so here exactly the two square sections.
        ids_ = importSections(squareSections());
    }

    // Passing ids_[0] to `add --trip` adds every section of that section's trip, which is why the
    // script expects "Added 2 sections".
    std::vector<std::string> ids_;
};

// Each step is the tool run on the cave the earlier steps built, so their order matters: `name`
// needs the added stations, and `fix` and `show` use the name "entrance" given to P01.0.
TEST_F(CaveCommandTest, ACaveIsBuiltProcessedAndExportedByAScript) {
    ASSERT_EQ(ids_.size(), 2u);
    struct Step {
        std::vector<std::string> args;
        std::string printed;
    };
    // Station names are matched without regard to case ("p02.2" is echoed as P02.2). A fix by
    // altitude alone is put on a local grid at 0, 0, -1. Once P01.0 is named, `show` lists the
    // join P02.2 = P01.0 as "P02.2 is entrance", with both ends 1 m deep.
    const std::vector<Step> steps = {
        {{"new", "Square Cave"}, "Cave \"Square Cave\" made"},
        {{"add", "Square Cave", "--trip", ids_[0]},
         "Added 2 sections to Square Cave (1 new trips)"},
        {{"join", "Square Cave", "P02.0", "P01.2"}, "Joined: P02.0 is P01.2."},
        {{"join", "Square Cave", "p02.2", "P01.0"}, "Joined: P02.2 is P01.0."},
        {{"name", "Square Cave", "P01.0", "entrance"}, "Station P01.0 is now entrance."},
        {{"fix", "Square Cave", "entrance", "--altitude", "-1"},
         "entrance fixed at 0.000 0.000 -1.000 (local)."},
        {{"calibrate", "Square Cave", "--declination", "0"}, "declination 0.00 degrees"},
        {{"trip", "Square Cave", "1", "--member", "Ana Lima:tape,notes", "--member", "Ben",
          "--notes", "Both legs in clear water."},
         "Trip 1 (2025-03-03): Ana Lima (tape, notes), Ben."},
        {{"show", "Square Cave"}, "  P02.2 is entrance  (1.00 m and 1.00 m deep: 0.00 m apart)\n"},
        {{"list"}, "Square Cave  (2 sections, 1 trips)"},
    };
    // EXPECT and not ASSERT, so a step that fails is reported and the later steps still run. Each
    // printed line need only be found in stdout.
    for (const Step& step : steps) {
        const test::ToolRun run = cave(step.args);
        EXPECT_EQ(run.exitCode, 0) << step.args[0] << ": " << run.err;
        EXPECT_NE(run.out.find(step.printed), std::string::npos) << step.args[0] << ":\n"
                                                                 << run.out;
    }

    // --output is given without an extension; the tool adds ".svx", which is why the file read
    // back is square.svx.
    const fs::path svx = folder_ / "square";
    test::ToolRun run =
        cave({"export", "Square Cave", "--format", "svx", "--output", svx.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string project = test::slurp(folder_ / "square.svx");
    // The join is written as a Survex *equate, and each team member as a *team line with their
    // roles.
    EXPECT_NE(project.find("*equate P02.0 P01.2"), std::string::npos) << project;
    EXPECT_NE(project.find("*team \"Ana Lima\" tape notes\n*team \"Ben\"\n"), std::string::npos)
        << project;
    // The same export again without --force is refused with exit 1, and the refusal names the file
    // that already exists.
    run = cave({"export", "Square Cave", "--format", "svx", "--output", svx.string()});
    EXPECT_EQ(run.exitCode, 1);  // exists: replaced only with --force
    EXPECT_NE(run.err.find("square.svx"), std::string::npos) << run.err;

    // Everything below needs cavern. The export and refusal checks above have already run by the
    // time the test is skipped.
    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed";
    // Runs cavern straight on the exported file, with no help from the tool. grep -c exits 0 only
    // when a line matched, so system returns 0 just when cavern found the one loop. The folder is
    // single-quoted for the shell.
    const std::string byHand =
        "cd '" + folder_.string() + "' && cavern square.svx 2>&1 | grep -c 'There is 1 loop'";
    EXPECT_EQ(std::system((byHand + " >/dev/null").c_str()), 0);

    run = cave({"process", "Square Cave"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("There is 1 loop."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Traverse adjustments (cavern)"), std::string::npos) << run.out;
    // Worked number: north 10, east 10, south 10 and west 10.2 end 0.2 m west of P01.0, over 40.2
    // m of legs. 0.2 / 40.2 = 0.497 %, printed as 0.50 %.
    EXPECT_NE(run.out.find("  0.50%  0.20 m in 40.20 m  "), std::string::npos) << run.out;
    // Declination was set to 0 by the calibrate step, so no "not set" warning may appear.
    EXPECT_EQ(run.out.find("Declination not set"), std::string::npos) << run.out;
}

// Every cave format from the tool, with a corrected leg, read by the program
// that reads it: cavern for the Survex and Compass projects, therion for its own.
TEST_F(CaveCommandTest, EveryFormatCarriesTheCorrectionsAndIsReadByItsProgram) {
    // Built with a single join, so there is no loop. The fix at altitude 0 keeps the cave on a
    // local grid.
    ASSERT_EQ(ids_.size(), 2u);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"new", "Square"},
                                               {"add", "Square", "--trip", ids_[0]},
                                               {"join", "Square", "P02.0", "P01.2"},
                                               {"fix", "Square", "P01.0", "--altitude", "0"}}) {
        const test::ToolRun run = cave(args);
        ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    }
    // Sets the length of shot 0 of the first imported section to 12 in the library itself; each
    // text export should then mark it with "corrected: ".
    const test::ToolRun corrected = test::runTool(
        QUAVIN_TOOL, {"correct", "--library", libraryPath(), ids_[0], "0", "length", "12"});
    ASSERT_EQ(corrected.exitCode, 0) << corrected.err;

    // For svx, pdf and svg the tool writes one file named after --output. For mak and th it writes
    // a folder of files, so `written` points at the file inside that holds the corrected section.
    struct Case {
        std::string format;
        std::string output;   // under the test folder
        std::string written;  // the file that holds the corrected section
        std::string readBy;   // run in the written file's folder; "" for none
    };
    const std::vector<Case> cases = {
        {"svx", "square", "square.svx", "cavern square.svx"},
        {"mak", "compass", "compass/Square-trip1.dat", "cavern Square.mak"},
        {"th", "therion", "therion/Square.th", "therion thconfig"},
        {"pdf", "map", "map.pdf", ""},
        {"svg", "map", "map.svg", ""},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = cave({"export", "Square", "--format", c.format, "--output",
                                        (folder_ / c.output).string(), "--scale", "200"});
        ASSERT_EQ(run.exitCode, 0) << c.format << ": " << run.err;
        const fs::path written = folder_ / c.written;
        ASSERT_TRUE(fs::exists(written)) << c.format << ": " << run.out;
        const std::string text = test::slurp(written);
        // rfind(prefix, 0) == 0 is a starts-with test. The PDF is checked only by its header.
        if (c.format == "pdf") {
            EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
            continue;
        }
        // The SVG must be XML, have a layer labelled "walls", and show P01.2 as the text of an
        // element.
        if (c.format == "svg") {
            EXPECT_EQ(text.rfind("<?xml", 0), 0u);
            EXPECT_NE(text.find("inkscape:label=\"walls\""), std::string::npos);
            EXPECT_NE(text.find(">P01.2<"), std::string::npos);
            continue;
        }
        EXPECT_NE(text.find("corrected: "), std::string::npos) << c.format << ":\n" << text;
        // The reader runs in the written file's folder and its output goes to <format>.log there;
        // that log is shown only when the reader exits nonzero.
        const std::string command = "cd '" + written.parent_path().string() + "' && " + c.readBy +
                                    " >" + c.format + ".log 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0)
            << c.format << ": " << test::slurp(written.parent_path() / (c.format + ".log"));
    }
    // A folder already written is not written again without --force, not even in part.
    fs::remove(folder_ / "compass" / "Square.mak");
    const test::ToolRun again =
        cave({"export", "Square", "--format", "mak", "--output", (folder_ / "compass").string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Square-trip1.dat: the file exists (--force replaces it)"),
              std::string::npos)
        << again.err;
    EXPECT_FALSE(fs::exists(folder_ / "compass" / "Square.mak"));
}

// A cave taken apart from the tool, step by step, each step saying what it
// did, a join whose depths disagree warned of, and every edit undoable. P03
// starts at 7.5 m, where P01.2 is at 1 m.
TEST_F(CaveCommandTest, ACaveIsTakenApartAndPutBackFromTheTool) {
    // P03 starts 7.5 m deep, 6.5 m below the 1 m of P01.2 it will be joined to, to trigger the
    // depth warning.
    Section deep;
    deep.name = "P03";
    deep.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 12, 0, 0);
    deep.shots = {test::leg(4, 900, 7.5, 8), test::leg(4, 900, 8, 8)};
    ASSERT_EQ(importSections({deep}).size(), 3u);
    // out only has to appear in stdout. err is compared whole, so a step that should say nothing
    // on stderr fails on any extra warning.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // in what it prints
        std::string err;  // all it says on stderr
    };
    // Traced to the refused delete: join 1 is unjoined, join 2 is unjoined, restored by --undo,
    // then removed with P02. P01.0 is fixed then unfixed, and "duck" goes with P02. That leaves 0
    // joins, fixed points and names, and P01 and P03. Join ids are not renumbered, so a second
    // `unjoin 1` finds nothing. The undos run back through delete, then rename; the redos repeat
    // them in order until nothing is left.
    const std::vector<Step> steps = {
        {{"new", "Square"}, 0, "made", ""},
        {{"add", "Square", "--all"}, 0, "Added 3 sections", ""},
        {{"join", "Square", "P03.0", "P01.2"},
         0,
         "Joined: P03.0 is P01.2.\n",
         "quavin cave: warning: P03.0 is at 7.50 m and P01.2 at 1.00 m, 6.50 m apart: check that "
         "they are one station (quavin cave unjoin takes it back).\n"},
        {{"join", "Square", "P02.0", "P01.2"}, 0, "Joined: P02.0 is P01.2.\n", ""},
        {{"show", "Square"},
         0,
         "Joins (id, stations, depths as measured):\n"
         "  1  P03.0 is P01.2  (7.50 m and 1.00 m deep: 6.50 m apart, more than 0.5 m: check it)\n"
         "  2  P02.0 is P01.2  (1.00 m and 1.00 m deep: 0.00 m apart)\n",
         ""},
        {{"unjoin", "Square", "1"}, 0, "Done: unjoin P03.0 = P01.2 in Square.\n", ""},
        {{"unjoin", "Square", "1"},
         1,
         "",
         "quavin cave: There is no join 1 in Square (quavin cave show lists them with their "
         "ids).\n"},
        {{"unjoin", "Square", "P02.0", "P01.2"}, 0, "Join removed: P02.0 and P01.2.\n", ""},
        {{"--undo"}, 0, "Undone: unjoin P02.0 = P01.2 in Square.\n", ""},
        {{"fix", "Square", "P01.0"}, 0, "fixed", ""},
        {{"unfix", "Square", "P01.0"}, 0, "P01.0 is no longer fixed.\n", ""},
        {{"name", "Square", "P02.1", "duck"}, 0, "", ""},
        {{"remove", "Square", "P09"},
         1,
         "",
         "quavin cave: There is no section P09 in Square (quavin cave show lists its "
         "sections).\n"},
        {{"remove", "Square", "p02"},
         0,
         "Removed P02 from Square (it stays in the library); with it went\n"
         "  joins: P02.0 = P01.2\n"
         "  station names: \"duck\" (P02.1)\n",
         ""},
        {{"rename", "Square", "Round"}, 0, "Cave \"Square\" is now \"Round\".\n", ""},
        {{"delete", "Round"},
         1,
         "",
         "quavin cave: deleting \"Round\" deletes its 1 trip (with their teams, notes and "
         "calibration), 0 joins, 0 fixed points and 0 station names; its 2 sections stay in the "
         "library. Nothing was deleted: add --yes to delete it.\n"},
        {{"list"}, 0, "Round  (2 sections, 1 trips)", ""},
        {{"delete", "Round", "--yes"}, 0, "Cave \"Round\" deleted", ""},
        {{"list"}, 0, "No caves yet", ""},
        {{"--undo"}, 0, "Undone: delete cave Round.\n", ""},
        {{"--undo"}, 0, "Undone: rename cave Square to Round.\n", ""},
        {{"--redo"}, 0, "Redone: rename cave Square to Round.\n", ""},
        {{"list"}, 0, "Round  (2 sections, 1 trips)", ""},
        {{"--redo"}, 0, "Redone: delete cave Round.\n", ""},
        {{"--redo"}, 1, "", "quavin cave: nothing to redo.\n"},
        {{"undo"}, 2, "", "unknown subcommand undo"},
        {{"--undo", "Round"}, 2, "", "--undo takes nothing else: Round"},
    };
    for (const Step& step : steps) {
        const test::ToolRun run = cave(step.args);
        // Labels each failure with the subcommand and its first argument, since the table has no
        // names.
        SCOPED_TRACE(step.args[0] + " " + (step.args.size() > 1 ? step.args[1] : ""));
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err;
        EXPECT_NE(run.out.find(step.out), std::string::npos) << run.out;
        // Usage errors (exit 2) may print more on stderr than the listed line, so only there is
        // containment enough.
        if (step.exitCode == 2) {
            EXPECT_NE(run.err.find(step.err), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, step.err);
        }
    }
    // The sections were never touched.
    EXPECT_EQ(Library(libraryPath()).sections().size(), 3u);
}

// Names the setup gives, "Square" and "duck", are met again in other cases: cave and station names
// collide regardless of case. Refusals caused by the cave's state exit 1, malformed arguments exit
// 2.
TEST_F(CaveCommandTest, RefusalsSayWhyAndBadUsageShowsTheUsage) {
    ASSERT_EQ(cave({"new", "Square"}).exitCode, 0);
    ASSERT_EQ(cave({"add", "Square", "--all"}).exitCode, 0);
    ASSERT_EQ(cave({"name", "Square", "P01.2", "duck"}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"new", "square"}, 1, "quavin cave: There is already a cave named \"Square\".\n"},
        {{"name", "Square", "P02.0", "DUCK"},
         1,
         "quavin cave: \"DUCK\" is already the name of P01.2.\n"},
        {{"join", "Square", "P02.0", "P09.1"},
         1,
         "quavin cave: There is no station P09.1 in Square (quavin cave show lists its "
         "sections).\n"},
        {{"join", "Nowhere", "P02.0", "P01.1"},
         1,
         "quavin cave: There is no cave named \"Nowhere\" (quavin cave list shows them).\n"},
        {{"fix", "Square", "P01.0", "--epsg", "32633"}, 2, "--epsg needs --at X,Y,Z"},
        {{"fix", "Square", "P01.0", "--altitude", "high"}, 2, "--altitude: not a number: high"},
        {{"export", "Square", "--format", "pdfx", "--output", "x"}, 2, "unknown format pdfx"},
        {{"export", "Square", "--format", "th", "--output", (folder_ / "no" / "th").string()},
         1,
         "cannot write " + (folder_ / "no" / "th").string() + ": no such folder"},
        {{"calibrate", "Square", "--trip", "99"}, 1, "is not a trip of Square"},
        {{"dig", "Square"}, 2, "unknown subcommand dig"},
        {{"join", "Square", "P02.0"}, 2, "missing CAVE STATION STATION"},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = cave(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ":\n" << run.err;
        // In every case, refused or misused, nothing goes to stdout.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// No joins and only P01.0 fixed leave P02 floating, and nothing sets the declination, so `show`
// warns of both. cavern still processes it, as two connected components.
TEST_F(CaveCommandTest, AnUnconnectedSectionIsShownWithAWarningAndStillProcessed) {
    ASSERT_EQ(cave({"new", "Loose"}).exitCode, 0);
    ASSERT_EQ(cave({"add", "Loose", "--all"}).exitCode, 0);
    ASSERT_EQ(cave({"fix", "Loose", "P01.0"}).exitCode, 0);
    const test::ToolRun shown = cave({"show", "Loose"});
    EXPECT_NE(shown.out.find("Warning: P02 is joined to no fixed point: it is drawn on its own."),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Declination not set for trip"), std::string::npos) << shown.out;
    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed";
    const test::ToolRun processed = cave({"process", "Loose"});
    EXPECT_EQ(processed.exitCode, 0) << processed.err;
    EXPECT_NE(processed.out.find("warning: P02: P02 is joined to no fixed point"),
              std::string::npos)
        << processed.out;
    EXPECT_NE(processed.out.find("Survey has 2 connected components."), std::string::npos)
        << processed.out;
}

TEST_F(CaveCommandTest, AJoinWhoseStationIsGoneIsNamedAndACaveCavernRefusesExitsOne) {
    ASSERT_EQ(cave({"new", "Square"}).exitCode, 0);
    ASSERT_EQ(cave({"add", "Square", "--all"}).exitCode, 0);
    ASSERT_EQ(cave({"join", "Square", "P02.0", "P01.2"}).exitCode, 0);
    ASSERT_EQ(cave({"join", "Square", "P02.2", "P01.0"}).exitCode, 0);
    ASSERT_EQ(cave({"fix", "Square", "P01.0", "--altitude", "-1"}).exitCode, 0);
    // Looks P01's library id up by name, since the correction below addresses the section by id.
    std::string p01;
    for (const LibrarySection& s : Library(libraryPath()).sections()) {
        if (s.name == "P01") p01 = std::to_string(s.id);
    }
    // P01's last shot deleted: P01.2 was only its end.
    const test::ToolRun corrected =
        test::runTool(QUAVIN_TOOL, {"correct", "--library", libraryPath(), p01, "1", "delete"});
    ASSERT_EQ(corrected.exitCode, 0) << corrected.err;
    const std::string warning = "join P02.0 = P01.2: station P01.2 no longer exists (shot deleted)";
    const test::ToolRun shown = cave({"show", "Square"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("Warning: " + warning + ".\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("1 joins"), std::string::npos) << shown.out;

    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed";
    test::ToolRun processed = cave({"process", "Square"});
    EXPECT_EQ(processed.exitCode, 0) << processed.err;
    EXPECT_NE(processed.out.find("warning: " + warning + "\n"), std::string::npos) << processed.out;

    // It goes by the names its warning gives.
    processed = cave({"join", "Square", "p01.2", "P02.0", "--remove"});
    EXPECT_EQ(processed.exitCode, 0) << processed.err;
    EXPECT_EQ(processed.out, "Join removed: p01.2 and P02.0.\n");
    EXPECT_EQ(cave({"show", "Square"}).out.find("Warning: join"), std::string::npos);

    // Two joined stations fixed at different altitudes: cavern refuses the cave.
    ASSERT_EQ(cave({"fix", "Square", "P02.2", "--altitude", "5"}).exitCode, 0);
    processed = cave({"process", "Square"});
    EXPECT_EQ(processed.exitCode, 1) << processed.out;
    EXPECT_NE(processed.err.find("quavin cave process: cavern refused the cave: "),
              std::string::npos)
        << processed.err;
    EXPECT_NE(processed.err.find("P02.2: Station already fixed or equated to a fixed point"),
              std::string::npos)
        << processed.err;
}

TEST_F(CaveCommandTest, ThePartSplitOffASectionIsAddedAsIdSlashTwo) {
    ASSERT_EQ(cave({"new", "Square"}).exitCode, 0);
    ASSERT_EQ(cave({"add", "Square", "--all"}).exitCode, 0);
    std::string p01;
    for (const LibrarySection& s : Library(libraryPath()).sections()) {
        if (s.name == "P01") p01 = std::to_string(s.id);
    }
    // Splits P01 at shot 1. Its second part, named P01B, is then addressed as <id>/2, and P01
    // keeps only shot 0.
    const test::ToolRun split = test::runTool(
        QUAVIN_TOOL, {"correct", "--library", libraryPath(), p01, "split", "1", "P01B"});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    test::ToolRun run = cave({"add", "Square", "--section", p01 + "/2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Added 1 sections to Square"), std::string::npos) << run.out;
    // P01 now ends at P01.1, so joining P01B.0 there puts the split section back in line.
    run = cave({"join", "Square", "P01B.0", "P01.1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cave({"show", "Square"});
    EXPECT_NE(run.out.find("  P01B  library section " + p01 +
                           "/2, 1 shots, stations P01B.0 to "
                           "P01B.1"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  P01B.0 is P01.1  ("), std::string::npos) << run.out;
    // A part number beyond the split is refused, and the refusal says how many parts there are.
    run = cave({"add", "Square", "--section", p01 + "/3"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("has no part 3 (it is in 2 parts)"), std::string::npos) << run.err;
}

// The ring of three loops with rung RN1's first leg read 11 m for 10 m: the
// loops as measured come first, the two bad ones with the metre, and the
// misread leg is the one suspected; cavern's traverses follow under their
// own name. show lists the same loops without Survex.
TEST_F(CaveCommandTest, ProcessAndShowListTheLoopsWorstFirstAndTheMisreadLeg) {
    const test::RingCave ring = test::ringCave();
    {
        Library library(libraryPath());
        const std::vector<uint8_t> bytes = encodeSections(ring.sections, 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-0043";
        library.importDownload(input);
    }
    std::string first;
    {
        Library library(libraryPath());
        for (const LibrarySection& s : library.sections()) {
            const std::string id = std::to_string(s.id);
            if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) {
                first = id;
                break;
            }
        }
    }
    ASSERT_FALSE(first.empty());
    std::vector<std::vector<std::string>> steps{{"new", "Ring"}, {"add", "Ring", "--trip", first}};
    for (const auto& [a, b] : ring.joins) steps.push_back({"join", "Ring", a, b});
    steps.push_back({"fix", "Ring", "TOP.0", "--altitude", "0"});
    steps.push_back({"calibrate", "Ring", "--declination", "0"});
    for (const auto& args : steps) {
        const test::ToolRun run = cave(args);
        // On a failed step, the cave as `show` prints it is added to the message.
        ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err << cave({"show", "Ring"}).out;
    }

    // Both commands must print the measured loops. The exit code of process is checked only when
    // cavern is there.
    for (const char* command : {"show", "process"}) {
        SCOPED_TRACE(command);
        const test::ToolRun run = cave({command, "Ring"});
        if (std::string(command) == "process" && haveCavern()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
        const std::string& out = run.out;
        // Setting QUAVIN_PRINT_RING prints each command's full output, to look at it by eye.
        if (std::getenv("QUAVIN_PRINT_RING"))
            std::cout << "$ quavin cave " << command << " Ring\n" << out << std::flush;
        const auto loops = out.find("Loops as measured, worst first");
        ASSERT_NE(loops, std::string::npos) << out;
        // The first two loops are the bad ones, each missing by the metre.
        const auto one = out.find("  1. 1.0", loops);
        const auto two = out.find("  2. 1.0", loops);
        const auto three = out.find("  3. 0.0", loops);
        EXPECT_NE(one, std::string::npos) << out;
        EXPECT_NE(two, std::string::npos) << out;
        EXPECT_NE(three, std::string::npos) << out;
        EXPECT_NE(out.find(": bad\n", one), std::string::npos) << out;
        // Each loop's legs in order, the joins that close it included.
        EXPECT_NE(out.find("RN1.2 - RN1.1 - RN1.0 = TOP.2", loops), std::string::npos) << out;
        const auto suspect = out.find("Suspected legs");
        ASSERT_NE(suspect, std::string::npos) << out;
        EXPECT_NE(out.find("  likely: RN1.0 - RN1.1 (RN1 shot 0), length read 1.0", suspect),
                  std::string::npos)
            << out;
        if (std::string(command) == "process" && haveCavern()) {
            // With cavern, its traverses must come after the measured loops, and the "Worst loops"
            // heading must not appear at all.
            const auto traverses = out.find("Traverse adjustments (cavern)");
            EXPECT_NE(traverses, std::string::npos) << out;
            EXPECT_LT(loops, traverses) << out;
            EXPECT_EQ(out.find("Worst loops"), std::string::npos) << out;
        }
    }
}

TEST_F(CaveCommandTest, TheCaveIn3dIsWrittenAsGltfAndACaveOnALocalGridIsRefusedAsKml) {
    ASSERT_EQ(cave({"new", "Local"}).exitCode, 0);
    ASSERT_EQ(cave({"add", "Local", "--trip", ids_[0]}).exitCode, 0);
    ASSERT_EQ(cave({"join", "Local", "P02.0", "P01.2"}).exitCode, 0);
    ASSERT_EQ(cave({"fix", "Local", "P01.0", "--altitude", "-1"}).exitCode, 0);
    const fs::path glb = folder_ / "local.glb";
    // The output base "local" gets ".glb", and the file must begin with the glTF binary magic.
    const test::ToolRun written =
        cave({"export", "Local", "--format", "gltf", "--output", (folder_ / "local").string()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(test::slurp(glb).rfind("glTF", 0), 0u);
    // Fixed by altitude only, the cave is on a local grid. KML and GeoJSON are refused with exit 1
    // and leave no file behind.
    for (const std::string format : {"kml", "geojson"}) {
        const test::ToolRun refused =
            cave({"export", "Local", "--format", format, "--output", (folder_ / "x").string()});
        EXPECT_EQ(refused.exitCode, 1) << format;
        EXPECT_NE(refused.err.find("local grid"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(folder_ / ("x." + format))) << format;
    }
}

}  // namespace
}  // namespace quavin
