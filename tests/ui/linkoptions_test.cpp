// quavin-link's command line, and --version/--help of both programs without a display.
#include "linkoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolrun.h"

namespace {

using quavin::LinkOptions;
using quavin::parseLinkOptions;

struct ParseCase {
    const char* label;
    std::vector<std::string> args;
    bool demo = false;
    std::optional<std::string> port;
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
    std::string error;
};

TEST(LinkOptions, ReadsEachOptionAndKeepsTheFiles) {
    const std::vector<ParseCase> cases{
        {.label = "nothing: search the ports", .args = {}},
        {.label = "demo", .args = {"--demo"}, .demo = true},
        {.label = "port and its path", .args = {"--port", "/dev/ttyACM3"}, .port = "/dev/ttyACM3"},
        {.label = "port=path", .args = {"--port=/dev/ttyUSB0"}, .port = "/dev/ttyUSB0"},
        {.label = "files in order, around options",
         .args = {"a.dmp", "--demo", "dir/b.DMP"},
         .demo = true,
         .files = {"a.dmp", "dir/b.DMP"}},
        {.label = "after --, a dash is a file name",
         .args = {"--", "--demo", "-x.dmp"},
         .files = {"--demo", "-x.dmp"}},
        {.label = "help", .args = {"--help"}, .help = true},
        {.label = "-h", .args = {"-h"}, .help = true},
        {.label = "version", .args = {"--version"}, .version = true},
        {.label = "-v", .args = {"-v"}, .version = true},
        {.label = "the toolkit's options and their values are left to it",
         .args = {"-platform", "offscreen", "--style=fusion", "-reverse", "s.dmp"},
         .files = {"s.dmp"}},
        {.label = "unknown option named", .args = {"--bogus"}, .error = "unknown option --bogus"},
        {.label = "unknown single-dash option", .args = {"-x"}, .error = "unknown option -x"},
        {.label = "port without its path",
         .args = {"--port"},
         .error = "--port: needs the path of a serial port"},
        {.label = "port with an empty path",
         .args = {"--port="},
         .error = "--port: needs the path of a serial port"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        const LinkOptions options = parseLinkOptions(c.args);
        EXPECT_EQ(options.demo, c.demo);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.files, c.files);
        EXPECT_EQ(options.help, c.help);
        EXPECT_EQ(options.version, c.version);
        EXPECT_EQ(options.error, c.error);
    }
}

// Over SSH or in a plain terminal there is no display: asking for the X11
// platform there makes any started window toolkit abort, so these answers must
// come before it starts.
TEST(Programs, AnswerVersionHelpAndBadUsageWithoutADisplay) {
    struct Case {
        const char* program;
        const char* args;
        int exitCode;
        std::string out;  // expected at the start of standard output
        std::string err;  // expected somewhere in standard error
    };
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
        const quavin::test::ToolRun run = quavin::test::runTool(
            "env", std::string("-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") + c.program +
                       "' " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
