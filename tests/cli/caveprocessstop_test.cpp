// `quavin cave process` stopped as a caver stops it: SIGTERM (or Ctrl-C) ends
// cavern with the tool and removes the temporary folder; after SIGKILL
// cavern dies with the tool and the next processing removes the folder left.
// Without Survex, or when cavern fails, `process` exits 1 with the reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cavetoolfixture.h"
#include "library.h"
#include "shotbuilder.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool haveCavern() {
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

// The children of `parent` named `name` (as /proc reads them).
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string stat = test::slurp(entry.path() / "stat");
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != name) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

bool alive(pid_t pid) {
    const std::string stat = test::slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat[close + 2] != 'Z';
}

// Whether the process ends within a minute (a loaded machine may take its
// time to deliver the signal and reap it).
bool ends(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (alive(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    return !alive(pid);
}

std::vector<fs::path> temporaryFoldersOf(pid_t pid) {
    std::vector<fs::path> found;
    const std::string prefix = "quavin-cavern-" + std::to_string(pid) + "-";
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

class CaveProcessStopTest : public test::CaveToolTest {
protected:
    void SetUp() override { makeFolder("quavin-cave-stop"); }

    // A cave of `count` sections of 20 legs each, joined to nothing, over `days` days.
    void makeCave(std::size_t count, int days = 20) {
        std::vector<Section> sections(count);
        for (std::size_t i = 0; i < count; ++i) {
            sections[i].name = "S" + std::to_string(i % 100);
            sections[i].dateSurvey = LocalDateTime::fromCalendar(
                2025, 3, 1 + static_cast<int>(i) % days, 8, static_cast<int>(i / 20 / 60),
                static_cast<int>(i / 20 % 60));
            for (int k = 0; k < 20; ++k) {
                sections[i].shots.push_back(test::leg(5, (k * 170) % 3600, k, k + 1));
            }
        }
        importSections(sections);
        ASSERT_EQ(cave({"new", "Big"}).exitCode, 0);
        ASSERT_EQ(cave({"add", "Big", "--all"}).exitCode, 0);
    }

    // `quavin cave process Big` started on its own, its output in files.
    pid_t startProcess() const {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!std::freopen((folder_ / "out").c_str(), "w", stdout)) ::_exit(126);
            if (!std::freopen((folder_ / "err").c_str(), "w", stderr)) ::_exit(126);
            std::vector<std::string> args = caveArgs({"process", "Big"});
            std::vector<char*> argv{const_cast<char*>(QUAVIN_TOOL)};
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(QUAVIN_TOOL, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // The cavern the tool runs, once it runs (none after 60 s).
    static pid_t cavernOf(pid_t tool) {
        for (int i = 0; i < 1200; ++i) {
            if (const auto found = childrenNamed(tool, "cavern"); !found.empty()) {
                return found.front();
            }
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }
};

TEST_F(CaveProcessStopTest, SigtermAndSigintEndCavernAndRemoveTheTemporaryFolder) {
    if (!haveCavern()) GTEST_SKIP() << "cavern (survex) is not installed";
    makeCave(3000);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        const pid_t tool = startProcess();
        const pid_t cavern = cavernOf(tool);
        ASSERT_NE(cavern, 0) << "cavern never ran";
        ASSERT_FALSE(temporaryFoldersOf(tool).empty());
        ::kill(tool, signal);
        int status = 0;
        ::waitpid(tool, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_NE(test::slurp(folder_ / "err").find("stopped"), std::string::npos)
            << test::slurp(folder_ / "err");
        EXPECT_TRUE(ends(cavern)) << "cavern outlived the tool";
        EXPECT_TRUE(temporaryFoldersOf(tool).empty());
    }
}

TEST_F(CaveProcessStopTest, AfterSigkillCavernDiesAndTheNextProcessingRemovesTheFolderLeft) {
    if (!haveCavern()) GTEST_SKIP() << "cavern (survex) is not installed";
    makeCave(3000);
    const pid_t tool = startProcess();
    const pid_t cavern = cavernOf(tool);
    ASSERT_NE(cavern, 0) << "cavern never ran";
    ::kill(tool, SIGKILL);
    ::waitpid(tool, nullptr, 0);
    EXPECT_TRUE(ends(cavern)) << "cavern outlived the tool";
    ASSERT_FALSE(temporaryFoldersOf(tool).empty());
    // A cave that processes at once cleans up what the killed run left.
    ASSERT_EQ(cave({"new", "Small"}).exitCode, 0);
    cave({"process", "Small"});
    EXPECT_TRUE(temporaryFoldersOf(tool).empty());
}

TEST_F(CaveProcessStopTest, ProcessExitsOneWhenCavernCannotRunOrFails) {
    makeCave(2);
    const fs::path bin = folder_ / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "cavern");
        script << "#!/bin/sh\necho 'cave.svx:3: error: the instrument was dropped'\nexit 1\n";
    }
    fs::permissions(bin / "cavern", fs::perms::owner_all);
    struct Case {
        std::string path;
        std::string says;
    };
    const std::vector<Case> cases = {
        {(folder_ / "nowhere").string(), "Survex (cavern) is not installed"},
        {bin.string() + ":/usr/bin:/bin", "cavern refused the cave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> args{"PATH=" + c.path, QUAVIN_TOOL};
        for (const std::string& arg : caveArgs({"process", "Big"})) args.push_back(arg);
        const test::ToolRun run = test::runTool("/usr/bin/env", args);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// Processing that takes more than a moment says on stderr that it runs and
// that Ctrl+C stops it; a cavern stopped by nobody is never said to be
// stopped, and one that ran long is not cut off by a time limit.
TEST_F(CaveProcessStopTest, LongProcessingShowsProgressOnStderr) {
    makeCave(2);
    const fs::path bin = folder_ / "slowbin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "cavern");
        script << "#!/bin/sh\nsleep 3\necho 'cave.svx:3: error: the instrument was dropped'\n"
                  "exit 1\n";
    }
    fs::permissions(bin / "cavern", fs::perms::owner_all);
    std::vector<std::string> args{"PATH=" + bin.string() + ":/usr/bin:/bin", QUAVIN_TOOL};
    for (const std::string& arg : caveArgs({"process", "Big"})) args.push_back(arg);
    const test::ToolRun run = test::runTool("/usr/bin/env", args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("quavin cave: processing Big... "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" s (Ctrl+C stops)\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cavern refused the cave"), std::string::npos) << run.err;
    // A cave that processes at once says nothing of its progress.
    const test::ToolRun quick = cave({"process", "Big"});
    EXPECT_EQ(quick.err.find("Ctrl+C stops"), std::string::npos) << quick.err;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every trip calibrated at once is one edit: one --undo takes it all back.
TEST_F(CaveProcessStopTest, CalibratingEveryTripIsOneEditUndoneAtOnce) {
    makeCave(6, 3);
    const test::ToolRun made = cave({"calibrate", "Big", "--declination", "1.5"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(countOf(made.out, "declination 1.50 degrees"), 3u) << made.out;
    EXPECT_EQ(countOf(cave({"show", "Big"}).out, "declination 1.50 degrees"), 3u);
    const test::ToolRun undone = cave({"--undo"});
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_NE(undone.out.find("calibrate 3 trips in Big"), std::string::npos) << undone.out;
    EXPECT_EQ(countOf(cave({"show", "Big"}).out, "declination 1.50 degrees"), 0u);
}

// The map at the two smallest scales and one drawing alone from the tool.
TEST_F(CaveProcessStopTest, TheMapExportTakesEveryScaleAndOneDrawingAlone) {
    makeCave(2);
    for (const std::string scale : {"5000", "1:10000"}) {
        for (const std::string sheets : {"plan", "both"}) {
            SCOPED_TRACE(scale + " " + sheets);
            const fs::path svg = folder_ / ("map-" + sheets + ".svg");
            const test::ToolRun run =
                cave({"export", "Big", "--format", "svg", "--scale", scale, "--sheets", sheets,
                      "--output", svg.string(), "--force"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const std::string text = test::slurp(svg);
            EXPECT_NE(text.find("Plan, scale 1:" + scale.substr(scale.find(':') + 1)),
                      std::string::npos);
        }
    }
    const test::ToolRun wrong = cave({"export", "Big", "--format", "pdf", "--sheets", "section",
                                      "--output", (folder_ / "x.pdf").string()});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.err.find("--sheets: plan, profile or both"), std::string::npos) << wrong.err;
}

TEST_F(CaveProcessStopTest, AnExportPathThatNamesAFolderIsRefused) {
    makeCave(2);
    fs::create_directories(folder_ / "sub");
    for (const std::string& output :
         {(folder_ / "sub").string() + "/", (folder_ / "sub" / ".").string(),
          (folder_ / "sub" / "..").string()}) {
        SCOPED_TRACE(output);
        const test::ToolRun run = cave({"export", "Big", "--format", "svx", "--output", output});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
}

// The project's second file cannot be written (its place is taken, as a
// full disk refuses a file): the first, written already, does not stay.
TEST_F(CaveProcessStopTest, AProjectIsWrittenWholeOrNotAtAllWhenAFileFails) {
    makeCave(4, 2);
    const fs::path whole = folder_ / "whole";
    ASSERT_EQ(cave({"export", "Big", "--format", "mak", "--output", whole.string()}).exitCode, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(whole)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 2u);
    const fs::path project = folder_ / "compass";
    for (const std::string& name : names) {
        if (!name.ends_with(".dat")) continue;
        fs::create_directories(project / ("." + name + ".quavin-part") / "taken");
        break;
    }
    const test::ToolRun run =
        cave({"export", "Big", "--format", "mak", "--output", project.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no file of the project was written"), std::string::npos) << run.err;
    for (const auto& entry : fs::directory_iterator(project)) {
        EXPECT_TRUE(fs::is_directory(entry.path())) << entry.path() << " stayed";
    }
}

}  // namespace
}  // namespace quavin
