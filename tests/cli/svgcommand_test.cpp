// Runs "quavin svg" and "quavin export" as a user would: output, files and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include "toolrun.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dmpformat.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "transferdecoder.h"

using quavin::test::slurp;

namespace {

namespace fs = std::filesystem;

// Runs the tool binary at QUAVIN_TOOL with one argument string; the tests read its exitCode, out
// and err.
quavin::test::ToolRun quavin(const std::string& args) {
    return quavin::test::runTool(QUAVIN_TOOL, args);
}

std::string fixturePath(const std::string& name) {
    return std::string(QUAVIN_FIXTURES) + "/" + name;
}
// Puts the fixture path in single quotes so it stays one argument inside the argument string
// passed to quavin().
std::string fixture(const std::string& name) {
    return "'" + fixturePath(name) + "'";
}

// Builds the sketch the test expects through the library itself: parse the dump, decode its
// sections with the current year, map the chosen section and render that map as SVG.
std::string expectedSketch(const std::string& dmp, std::size_t index) {
    const auto sections = quavin::decodeSections(quavin::parseDmp(slurp(fixturePath(dmp))),
                                                 quavin::LocalDateTime::now().year);
    quavin::MapSurvey plan;
    plan.buildMap(sections.at(index));
    return quavin::buildSVG(plan.buildDisplayMap());
}

TEST(SvgCommand, PrintsTheCardsSketchWithoutAddedLineFeed) {
    // Sections 0 and 2 of the version 5 sample; the output must equal the library's SVG byte for
    // byte, so no line feed may be added.
    for (const std::size_t index : {0u, 2u}) {
        const quavin::test::ToolRun run = quavin("svg " + fixture("survey-sample-v5.dmp") +
                                                 " --section " + std::to_string(index));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expectedSketch("survey-sample-v5.dmp", index));
    }
}

TEST(SvgCommand, RefusesBadArgumentsAndMissingSections) {
    struct Case {
        std::string args;
        int exitCode;
        std::string errStart;
    };
    const std::string example = fixture("survey-v2-example.dmp");
    // Malformed or missing --section values exit with 2 and the usage text; a section past the end
    // or an unreadable file exits with 1. Only the start of stderr is compared, and stdout must
    // stay empty.
    for (const Case& c : {
             Case{"svg " + example, 2, "usage: quavin svg"},
             Case{"svg " + example + " --section", 2, "usage: quavin svg"},
             Case{"svg " + example + " --section -1", 2, "usage: quavin svg"},
             Case{"svg " + example + " --section 1x", 2, "usage: quavin svg"},
             Case{"svg " + example + " --section 1", 1,
                  "quavin svg: " + fixturePath("survey-v2-example.dmp") +
                      " has 1 section, no section 1\n"},
             Case{"svg /no/such/file.dmp --section 0", 1,
                  "quavin svg: cannot read /no/such/file.dmp"},
         }) {
        const quavin::test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << c.args;
    }
}

TEST(ExportCommand, WritesTheWorkbookUnderTheXlsxName) {
    // The process id keeps concurrent runs apart, and the directory is removed first so that files
    // left by an earlier run cannot change the count below.
    const fs::path dir = fs::temp_directory_path() / ("quavin-export-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The name is given without an extension; the tool adds ".xlsx", as the next check shows.
    const quavin::test::ToolRun run = quavin("export " + fixture("survey-sample-v5.dmp") +
                                             " --xlsx '" + (dir / "cave").string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" sections to " + (dir / "cave.xlsx").string()), std::string::npos)
        << run.out;
    // An xlsx workbook is a zip archive, so its first bytes are "PK".
    EXPECT_EQ(slurp(dir / "cave.xlsx").substr(0, 2), "PK");

    // A path through a regular file cannot be written: one error line, no file.
    std::ofstream(dir / "plain") << "x";
    const std::string blocked = (dir / "plain" / "out.xlsx").string();
    const quavin::test::ToolRun failed =
        quavin("export " + fixture("survey-sample-v5.dmp") + " --xlsx '" + blocked + "'");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.starts_with("quavin export: cannot write " + blocked + ": "))
        << failed.err;
    // Only cave.xlsx and plain remain, so the failed export created nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
}

}  // namespace
