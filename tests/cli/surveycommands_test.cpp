// quavin export (several downloads, every format), svg --all, and the usage
// rules of download, send and sim, run as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "dmpformat.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "survexexport.h"
#include "surveyexport.h"
#include "toolrun.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// Returns the path unquoted; callers add the quotes.
std::string fixture(const std::string& name) {
    return std::string(QUAVIN_FIXTURES) + "/" + name;
}

// The folder is named by pid only, so the tests of one run reuse it, and each SetUp empties it
// first.
class SurveyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-commands-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    test::ToolRun quavin(const std::string& args) { return test::runTool(QUAVIN_TOOL, args); }

    // Decodes a fixture in process, to build the reference the tool's output is compared with. The
    // current year is passed as decodeSections' second argument.
    static std::vector<Section> decoded(const std::string& name) {
        return decodeSections(parseDmp(slurp(fixture(name))), LocalDateTime::now().year);
    }

    fs::path dir;
};

// The .svx of two downloads must equal survexText of both section lists joined in argument order.
// The other formats are only checked to exist.
TEST_F(SurveyCommands, ExportJoinsSeveralDownloadsInEveryFormat) {
    const test::ToolRun run =
        quavin("export '" + fixture("survey-sample-v5.dmp") + "' '" +
               fixture("survey-mixed-versions.dmp") + "' --svx '" + (dir / "cave").string() +
               "' --th '" + (dir / "cave.TH").string() + "' --dat '" + (dir / "cave").string() +
               "' --csv '" + (dir / "cave").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SectionList both{decoded("survey-sample-v5.dmp")};
    // Sample first, then mixed versions, matching the order of the files on the command line.
    for (Section& s : decoded("survey-mixed-versions.dmp")) both.sections.push_back(s);
    EXPECT_EQ(slurp(dir / "cave.svx"), survexText(both));
    EXPECT_TRUE(fs::exists(dir / "cave.TH"));  // the extension is matched ignoring case
    // "cave" got the .dat extension added. "cave.TH" above was kept as given.
    EXPECT_TRUE(fs::exists(dir / "cave.dat"));
    EXPECT_TRUE(fs::exists(dir / "cave.csv"));
    // The reply names the total section count from both files and the .csv path.
    EXPECT_NE(run.out.find(std::to_string(both.sections.size()) + " sections to " +
                           (dir / "cave.csv").string()),
              std::string::npos)
        << run.out;
}

// Each text format of one download, byte for byte: a format written under
// another's option, or a changed number, shows here. The fixture's dates lie
// before this year, and its times are read in UTC, so the texts do not move.
TEST_F(SurveyCommands, ExportWritesEachFormatAsItsGoldenFile) {
    // TZ is saved so it can be restored, and set to UTC only for the one tool run, so the golden
    // times do not depend on the machine's zone.
    const char* zone = std::getenv("TZ");
    const std::optional<std::string> savedZone =
        zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    const std::string out = (dir / "survey-sample-v5").string();
    const test::ToolRun run =
        quavin("export '" + fixture("survey-sample-v5.dmp") + "' --svx '" + out + "' --th '" + out +
               "' --dat '" + out + "' --csv '" + out + "'");
    // TZ is restored before the ASSERT, so a failed run cannot leave it changed for later tests.
    savedZone ? ::setenv("TZ", savedZone->c_str(), 1) : ::unsetenv("TZ");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // All four outputs share one base path, and each must match its golden file byte for byte.
    for (const std::string extension : {".svx", ".th", ".dat", ".csv"}) {
        const std::string name = "survey-sample-v5" + extension;
        EXPECT_EQ(slurp(dir / name), slurp(fs::path(QUAVIN_GOLDEN) / name)) << name;
    }
}

// When the second input is bad, the error names that file, and not even the first file's sections
// are written.
TEST_F(SurveyCommands, ABadInputLeavesNoOutput) {
    std::ofstream(dir / "bad.dmp") << "2;20;x;";
    const test::ToolRun run =
        quavin("export '" + fixture("survey-sample-v5.dmp") + "' '" + (dir / "bad.dmp").string() +
               "' --svx '" + (dir / "out").string() + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("quavin export: " + (dir / "bad.dmp").string() + ": "))
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.svx"));
}

// One SVG per section, named by surveyNames, with no extra files in the folder. names[i] pairs
// with sections[i], and each file must equal buildSVG of that section's plan.
TEST_F(SurveyCommands, SvgAllWritesEverySketchUnderItsSurveyName) {
    fs::create_directories(dir / "sketches");
    const test::ToolRun run = quavin("svg '" + fixture("survey-mixed-versions.dmp") + "' --all '" +
                                     (dir / "sketches").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SectionList list{decoded("survey-mixed-versions.dmp")};
    const std::vector<std::string> names = surveyNames(list);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sketches"), fs::directory_iterator()),
              static_cast<long>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        MapSurvey plan;
        plan.buildMap(list.sections[i]);
        EXPECT_EQ(slurp(dir / "sketches" / (names[i] + ".svg")), buildSVG(plan.buildDisplayMap()))
            << names[i];
    }
}

// Paths that name no file to read or write: one error line, exit code 1, and
// nothing created, neither the missing folder nor a hidden file "out/.svx".
TEST_F(SurveyCommands, RefusesFoldersAsFilesAndMissingOutputFolders) {
    const std::string dmp = "'" + fixture("survey-v2-example.dmp") + "'";
    const std::string d = dir.string();
    // "out" exists as a folder, and so does "taken.svx". So "--svx taken" points, once the
    // extension is added, at a folder.
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "taken.svx");
    struct Case {
        std::string args;
        std::string errStart;
    };
    for (const Case& c : {
             Case{"decode '" + d + "'", "quavin decode: cannot read " + d + ": is a directory"},
             Case{"svg '" + d + "' --section 0",
                  "quavin svg: cannot read " + d + ": is a directory"},
             Case{"export '" + d + "' --csv '" + d + "/x'",
                  "quavin export: cannot read " + d + ": is a directory"},
             Case{"sim --memory '" + d + "'", "quavin sim: cannot read " + d + ": is a directory"},
             Case{"export " + dmp + " --svx '" + d + "/out/'",
                  "quavin export: cannot write " + d + "/out/: is a folder"},
             Case{"export " + dmp + " --svx '" + d + "/taken' --force",
                  "quavin export: cannot write " + d + "/taken.svx: is a folder"},
             Case{"export " + dmp + " --csv '" + d + "/x.csv' --svx '" + d + "/no/such/cave'",
                  "quavin export: cannot write " + d + "/no/such/cave.svx: no such folder " + d +
                      "/no/such"},
             Case{"svg " + dmp + " --all '" + d + "/sketches'",
                  "quavin svg: no such folder " + d + "/sketches"},
         }) {
        const test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_TRUE(run.err.starts_with(c.errStart)) << c.args << ": " << run.err;
    }
    // Only the two folders this test made may remain.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        left.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out", "taken.svx"}));
}

// What a file left out, in the same words from decode and export, as one line
// on standard error; the whole sections are still decoded and written.
TEST_F(SurveyCommands, DecodeAndExportSayWhatWasLeftOut) {
    const std::string cut = fixture("survey-truncated-v5.dmp");
    const std::string empty = (dir / "empty.dmp").string();
    // flush creates a zero-byte file.
    std::ofstream(empty).flush();
    const std::string text = (dir / "text.dmp").string();
    std::ofstream(text) << "hello\n";
    struct Case {
        std::string file;
        int exitCode;
        std::string notice;
    };
    // The truncated and empty files are notices with exit 0, while plain text is an error with
    // exit 1. decode and export must word each one the same way.
    for (const Case& c : {
             Case{cut, 0,
                  cut + ": the download ends inside a section: its last 98 bytes were left "
                        "out; 1 whole section kept\n"},
             Case{empty, 0, empty + ": holds no sections\n"},
             Case{text, 1,
                  text + ": not a Quavin download, or damaged (malformed item at character 0: "},
         }) {
        SCOPED_TRACE(c.file);
        const test::ToolRun decoded = quavin("decode '" + c.file + "'");
        EXPECT_EQ(decoded.exitCode, c.exitCode);
        EXPECT_TRUE(decoded.err.starts_with("quavin decode: " + c.notice)) << decoded.err;
        const test::ToolRun exported =
            quavin("export '" + c.file + "' --csv '" + (dir / "out").string() + "' --force");
        EXPECT_EQ(exported.exitCode, c.exitCode);
        EXPECT_TRUE(exported.err.starts_with("quavin export: " + c.notice)) << exported.err;
    }
    // The truncated file still gives its one whole section, reported in the singular.
    const test::ToolRun exported =
        quavin("export '" + cut + "' --svx '" + (dir / "cut").string() + "'");
    EXPECT_EQ(exported.out, "wrote 1 section to " + (dir / "cut.svx").string() + "\n");
}

// A file that exists is replaced only with --force; without it the command
// names the file and writes nothing, not even the outputs before it.
TEST_F(SurveyCommands, ReplacesAnExistingFileOnlyWithForce) {
    const std::string dmp = "'" + fixture("survey-v2-example.dmp") + "'";
    const fs::path taken = dir / "cave.svx";
    std::ofstream(taken) << "mine";
    // An unusual mode, so the test can check that replacing the file keeps it.
    fs::permissions(taken, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string outputs =
        " --csv '" + (dir / "cave").string() + "' --svx '" + (dir / "cave").string() + "'";
    // The .csv is listed before the taken .svx, yet neither is written: the existing file is found
    // before any output is written.
    const test::ToolRun refused = quavin("export " + dmp + outputs);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "quavin export: cannot write " + taken.string() +
                               ": the file exists (--force replaces it)\n");
    EXPECT_EQ(slurp(taken), "mine");
    EXPECT_FALSE(fs::exists(dir / "cave.csv"));

    const test::ToolRun forced = quavin("export " + dmp + outputs + " --force");
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(slurp(taken).starts_with("; Quavin Link download"));
    EXPECT_EQ(fs::status(taken).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the replaced file keeps its mode";

    fs::create_directories(dir / "sketches");
    const std::string svg = "svg " + dmp + " --all '" + (dir / "sketches").string() + "'";
    ASSERT_EQ(quavin(svg).exitCode, 0);
    // A second svg --all finds its own earlier files and refuses; with --force it replaces them.
    const test::ToolRun again = quavin(svg);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.starts_with("quavin svg: cannot write " + (dir / "sketches").string()))
        << again.err;
    EXPECT_EQ(quavin(svg + " --force").exitCode, 0);
}

// The usage text first, then one line naming the argument that was wrong.
TEST_F(SurveyCommands, UsageErrorsNameTheArgument) {
    const std::string dmp = "'" + fixture("survey-v2-example.dmp") + "'";
    struct Case {
        std::string args;
        std::string lastLine;
    };
    for (const Case& c : {
             Case{"export " + dmp + " --bogus x", "quavin export: unknown option --bogus"},
             Case{"export " + dmp, "quavin export: missing an output"},
             Case{"export " + dmp + " --svx", "quavin export: --svx: missing value"},
             Case{"svg " + dmp + " --section abc", "quavin svg: --section: not a number: abc"},
             Case{"svg " + dmp + " --section 1 --section 2", "quavin svg: --section given twice"},
             Case{"decode", "quavin decode: missing FILE.dmp"},
             Case{"decode " + dmp + " b.dmp", "quavin decode: unexpected argument b.dmp"},
             Case{"sim extra", "quavin sim: unexpected argument extra"},
             Case{"download --bogus x --dmp a", "quavin download: unknown option --bogus"},
             Case{"download --dmp", "quavin download: --dmp: missing value"},
             Case{"download --svx a --port ''", "quavin download: --port: missing value"},
             Case{"download --port /dev/x --no-library", "quavin download: missing an output"},
             Case{"download --library a --no-library", "quavin download: --library and"},
             Case{"download extra --dmp a", "quavin download: unexpected argument extra"},
             Case{"send --bogus getname", "quavin send: unknown option --bogus"},
             Case{"send --port", "quavin send: --port: missing value"},
             Case{"send", "quavin send: missing COMMAND"},
             Case{"send --port /dev/x", "quavin send: missing COMMAND"},
             Case{"send getname ' '", "quavin send: empty COMMAND"},
         }) {
        const test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        // The expected usage line is built from the first word of args, which is the command name.
        const std::string usage = "usage: quavin " + c.args.substr(0, c.args.find(' '));
        EXPECT_TRUE(run.err.starts_with(usage)) << c.args << ": " << run.err;
        // Searching back from size() - 2 skips the final newline, so last + 1 is the start of the
        // last line. This assumes err ends with a newline.
        const std::size_t last = run.err.rfind('\n', run.err.size() - 2);
        EXPECT_TRUE(run.err.substr(last + 1).starts_with(c.lastLine)) << c.args << ": " << run.err;
    }
}

// Bad usage gives exit 2 with the usage text first. --help gives exit 0 with the usage text on
// stdout. An unreadable --memory file counts as a failure (exit 1), not as bad usage.
TEST_F(SurveyCommands, BadUsageGivesTheUsageAndExitCode2) {
    const std::string dmp = "'" + fixture("survey-v2-example.dmp") + "'";
    struct Case {
        std::string args;
        std::string usage;
    };
    for (const Case& c : {
             Case{"export " + dmp, "usage: quavin export"},
             Case{"export --svx out", "usage: quavin export"},
             Case{"export " + dmp + " --svx", "usage: quavin export"},
             Case{"export " + dmp + " --kml out", "usage: quavin export"},
             Case{"svg " + dmp + " --section 0 --all d", "usage: quavin svg"},
             Case{"svg " + dmp + " --all", "usage: quavin svg"},
             Case{"download --no-library", "usage: quavin download"},
             Case{"download --port /dev/x --no-library", "usage: quavin download"},
             Case{"download --dmp a --dmp b", "usage: quavin download"},
             Case{"sim --memory", "usage: quavin sim"},
             Case{"sim extra", "usage: quavin sim"},
         }) {
        const test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_TRUE(run.err.starts_with(c.usage)) << c.args << ": " << run.err;
    }
    for (const std::string command : {"export", "svg", "download", "send", "sim"}) {
        const test::ToolRun help = quavin(command + " --help");
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.starts_with("usage: quavin " + command)) << help.out;
    }
    const test::ToolRun sim = quavin("sim --memory /no/such/file.dmp");
    EXPECT_EQ(sim.exitCode, 1);
    EXPECT_TRUE(sim.err.starts_with("quavin sim: cannot read /no/such/file.dmp")) << sim.err;
}

}  // namespace
}  // namespace quavin
