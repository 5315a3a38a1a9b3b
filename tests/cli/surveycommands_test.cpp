// quavin export (several downloads, every format), svg --all, and the usage
// rules of download and sim, run as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dmpformat.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "toolrun.h"
#include "surveyexport.h"
#include "survexexport.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::slurp;

std::string fixture(const std::string& name) { return std::string(QUAVIN_FIXTURES) + "/" + name; }

class SurveyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-commands-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    test::ToolRun quavin(const std::string& args) { return test::runTool(QUAVIN_TOOL, args); }

    static std::vector<Section> decoded(const std::string& name) {
        return decodeSections(parseDmp(slurp(fixture(name))), LocalDateTime::now().year);
    }

    fs::path dir;
};

TEST_F(SurveyCommands, ExportJoinsSeveralDownloadsInEveryFormat) {
    const test::ToolRun run = quavin("export '" + fixture("survey-sample-v5.dmp") + "' '" +
                               fixture("survey-mixed-versions.dmp") + "' --svx '" +
                               (dir / "cave").string() + "' --th '" + (dir / "cave.TH").string() +
                               "' --dat '" + (dir / "cave").string() + "' --csv '" +
                               (dir / "cave").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SectionList both{decoded("survey-sample-v5.dmp")};
    for (Section& s : decoded("survey-mixed-versions.dmp")) both.sections.push_back(s);
    EXPECT_EQ(slurp(dir / "cave.svx"), survexText(both));
    EXPECT_TRUE(fs::exists(dir / "cave.TH"));  // the extension is matched ignoring case
    EXPECT_TRUE(fs::exists(dir / "cave.dat"));
    EXPECT_TRUE(fs::exists(dir / "cave.csv"));
    EXPECT_NE(run.out.find(std::to_string(both.sections.size()) + " sections to " +
                           (dir / "cave.csv").string()),
              std::string::npos)
        << run.out;
}

TEST_F(SurveyCommands, ABadInputLeavesNoOutput) {
    std::ofstream(dir / "bad.dmp") << "2;20;x;";
    const test::ToolRun run = quavin("export '" + fixture("survey-sample-v5.dmp") + "' '" +
                               (dir / "bad.dmp").string() + "' --svx '" +
                               (dir / "out").string() + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("quavin export: " + (dir / "bad.dmp").string() + ": "))
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.svx"));
}

TEST_F(SurveyCommands, SvgAllWritesEverySketchUnderItsSurveyName) {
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
             Case{"download", "usage: quavin download"},
             Case{"download --port /dev/x", "usage: quavin download"},
             Case{"download --dmp a --dmp b", "usage: quavin download"},
             Case{"sim --memory", "usage: quavin sim"},
             Case{"sim extra", "usage: quavin sim"},
         }) {
        const test::ToolRun run = quavin(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_TRUE(run.err.starts_with(c.usage)) << c.args << ": " << run.err;
    }
    for (const std::string command : {"export", "svg", "download", "sim"}) {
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
