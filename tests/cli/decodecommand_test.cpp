// Runs the quavin tool as a user would and checks its output and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "toolrun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using quavin::test::slurp;

namespace {

namespace fs = std::filesystem;

// Runs the built tool with exactly these arguments; no library option is added.
quavin::test::ToolRun quavin(const std::string& args) {
    return quavin::test::runTool(QUAVIN_TOOL, args);
}

// Returns the fixture path already wrapped in single quotes, ready to splice into an argument
// string.
std::string fixture(const std::string& name) {
    return std::string("'") + QUAVIN_FIXTURES + "/" + name + "'";
}

// In the JSON, headings, pitches and times print as integers and metres print with a point. The
// closing EOC record is included as a shot, unlike in the summary table.
TEST(DecodeCommand, PrintsTheExampleAsJson) {
    const quavin::test::ToolRun run =
        quavin("decode " + fixture("survey-v2-example.dmp") + " --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              R"({"sections":[{"name":"ABC","direction":"SURVEY_IN","date":"2020-03-15T10:30:00",)"
              R"("shots":[{"typeShot":"STD","length":3.0,"headingIn":3600,"headingOut":3600,)"
              R"("pitchIn":0,"pitchOut":0,"temperature":0,"hour":0,"minute":0,"second":0,)"
              R"("marker":7,"left":0.0,"right":0.0,"up":0.0,"down":0.0,"depthIn":-2.0,)"
              R"("depthOut":-2.0},{"typeShot":"EOC","length":0.0,"headingIn":0,"headingOut":0,)"
              R"("pitchIn":0,"pitchOut":0,"temperature":0,"hour":0,"minute":0,"second":0,)"
              R"("marker":0,"left":0.0,"right":0.0,"up":0.0,"down":0.0,"depthIn":0.0,)"
              R"("depthOut":0.0}]}]})"
              "\n");
}

// The table has one row per section. The last columns are the shot count and the total length.
TEST(DecodeCommand, PrintsASummaryTable) {
    const quavin::test::ToolRun run = quavin("decode " + fixture("survey-v2-example.dmp"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("name"), std::string::npos);
    EXPECT_NE(
        // One shot: the end mark that closes the section is no shot.
        run.out.find("     1  ABC           SURVEY_IN   2020-03-15 10:30      1        3.00\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 section\n"), std::string::npos);
    const quavin::test::ToolRun mixed = quavin("decode " + fixture("survey-mixed-versions.dmp"));
    // A download mixing format versions decodes in one run into five sections.
    EXPECT_NE(mixed.out.find("5 sections\n"), std::string::npos) << mixed.out;
}

// A bad file gives exit 1 and exactly one error line. Wrong usage gives exit 2 and the usage text
// on stderr. --help gives exit 0 and the usage text on stdout.
TEST(DecodeCommand, ReportsBadFilesAndBadUsage) {
    const fs::path bad =
        fs::temp_directory_path() / ("quavin-bad-" + std::to_string(::getpid()) + ".dmp");
    // "2;20;" is five characters, so the third item "x" starts at character 5, which is what the
    // expected error names.
    std::ofstream(bad) << "2;20;x;";
    const struct {
        std::string args;
        int exitCode;
        std::string inErr;
        std::string inOut;
    } cases[] = {
        {"decode '" + bad.string() + "'", 1, "malformed item at character 5: \"x\"", ""},
        {"decode /nonexistent/dump.dmp --json", 1,
         "cannot read /nonexistent/dump.dmp: No such file", ""},
        {"decode", 2, "usage: quavin decode", ""},
        {"decode a.dmp b.dmp", 2, "usage: quavin decode", ""},
        {"decode --xml a.dmp", 2, "usage: quavin decode", ""},
        {"decode --help", 0, "", "usage: quavin decode"},
    };
    // An empty inErr or inOut always matches, since find("") returns 0; only the cases that set
    // them check those streams.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const quavin::test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one error line";
        }
    }
    // The cases use only EXPECT, so this line runs even when a case fails.
    fs::remove(bad);
}

}  // namespace
