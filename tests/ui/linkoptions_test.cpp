// quavin-link's command line, and --version/--help of both programs without a display.
#include "linkoptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolrun.h"

namespace {

using quavin::LinkOptions;
using quavin::parseLinkOptions;

// Each case names the fields that differ from the defaults (search the ports,
// no files, no error).
struct ParseCase {
    // Shown through SCOPED_TRACE, so a failing field names its case.
    const char* label;
    std::vector<std::string> args;
    // Turns a default LinkOptions into the expected result, so each case sets only the fields it
    // changes.
    std::function<void(LinkOptions&)> expect;
};

TEST(LinkOptions, ReadsEachOptionAndKeepsTheFiles) {
    const std::vector<ParseCase> cases{
        {"nothing: search the ports", {}, [](LinkOptions&) {}},
        {"demo", {"--demo"}, [](LinkOptions& o) { o.demo = true; }},
        {"port and its path",
         {"--port", "/dev/ttyACM3"},
         [](LinkOptions& o) { o.port = "/dev/ttyACM3"; }},
        {"port=path", {"--port=/dev/ttyUSB0"}, [](LinkOptions& o) { o.port = "/dev/ttyUSB0"; }},
        {"files in order, around options",
         {"a.dmp", "--demo", "dir/b.DMP"},
         [](LinkOptions& o) {
             // Files keep the order given even with an option between them.
             o.demo = true;
             o.files = {"a.dmp", "dir/b.DMP"};
         }},
        {"after --, a dash is a file name",
         {"--", "--demo", "-x.dmp"},
         [](LinkOptions& o) {
             // After "--" nothing is read as an option, so demo stays false and both words are
             // files.
             o.files = {"--demo", "-x.dmp"};
         }},
        {"help", {"--help"}, [](LinkOptions& o) { o.help = true; }},
        {"-h", {"-h"}, [](LinkOptions& o) { o.help = true; }},
        {"version", {"--version"}, [](LinkOptions& o) { o.version = true; }},
        {"-v", {"-v"}, [](LinkOptions& o) { o.version = true; }},
        {"the toolkit's options and their values are left to it",
         {"-platform", "offscreen", "--style=fusion", "-reverse", "s.dmp"},
         [](LinkOptions& o) { o.files = {"s.dmp"}; }},
        {"unknown option named",
         {"--bogus", "a.dmp"},
         [](LinkOptions& o) { o.error = "unknown option --bogus"; }},
        {"unknown single-dash option",
         {"-x"},
         [](LinkOptions& o) { o.error = "unknown option -x"; }},
        {"port without its path",
         {"--port"},
         [](LinkOptions& o) { o.error = "--port: needs the path of a serial port"; }},
        {"port with an empty path",
         {"--port="},
         [](LinkOptions& o) { o.error = "--port: needs the path of a serial port"; }},
    };
    // Fields are compared one by one, so a failure shows which field was parsed wrongly.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        LinkOptions expected;
        c.expect(expected);
        const LinkOptions options = parseLinkOptions(c.args);
        EXPECT_EQ(options.demo, expected.demo);
        EXPECT_EQ(options.port, expected.port);
        EXPECT_EQ(options.files, expected.files);
        EXPECT_EQ(options.help, expected.help);
        EXPECT_EQ(options.version, expected.version);
        EXPECT_EQ(options.error, expected.error);
    }
}

// Over SSH or in a plain terminal there is no display: asking for the X11
// platform there makes any started window toolkit abort, so these answers must
// come before it starts.
TEST(Programs, AnswerVersionHelpAndBadUsageWithoutADisplay) {
    // One run of a built program; exitCode 2 is the answer expected for bad usage.
    struct Case {
        const char* program;
        const char* args;
        int exitCode;
        std::string out;  // expected at the start of standard output
        std::string err;  // expected somewhere in standard error
    };
    // Build-supplied version string that both programs must print after their own names.
    const std::string version = QUAVIN_TEST_VERSION;
    const std::vector<Case> cases{
        {QUAVIN_LINK, "--version", 0, "quavin-link " + version, ""},
        {QUAVIN_LINK, "--help", 0, "usage: quavin-link", ""},
        {QUAVIN_LINK, "--bogus", 2, "", "quavin-link: unknown option --bogus"},
        {QUAVIN_TOOL, "--version", 0, "quavin " + version, ""},
        {QUAVIN_TOOL, "--help", 0, "usage: quavin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        // env unsets DISPLAY and WAYLAND_DISPLAY and forces the xcb platform, so a program that
        // started the toolkit first would abort; the expected exit code and text show it answered
        // before that.
        const quavin::test::ToolRun run = quavin::test::runTool(
            "env", std::string("-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") + c.program +
                       "' " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // An empty expected text always passes: every string starts with "", and find("") returns
        // 0.
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
