// The programs as a user runs them against the simulated instrument, without
// the test harness: no fake USB tree, no shim, just "--port" and the
// pseudo-terminal's own path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PortOption, QuavinDownloadTakesTheSimulatorsPseudoTerminal) {
    const fs::path dir = fs::temp_directory_path() / ("quavin-port-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::SimProcess sim(QUAVIN_TOOL);
    ASSERT_TRUE(sim.path().starts_with("/dev/pts/")) << sim.path();

    const test::ToolRun run = test::runTool(
        QUAVIN_TOOL, {"download", "--port", sim.path(), "--dmp", (dir / "sim").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote "), std::string::npos) << run.out;
    EXPECT_GT(fs::file_size(dir / "sim.dmp"), 1000u);
    EXPECT_EQ(sim.stop(), 0);
    fs::remove_all(dir);
}

// The window, offscreen, for a few seconds: it finds the instrument through
// --port and reads its identity, as the simulated instrument's log shows.
TEST(PortOption, QuavinLinkTakesTheSimulatorsPseudoTerminal) {
    PtyInstrument instrument;
    const fs::path err =
        fs::temp_directory_path() / ("quavin-link-err-" + std::to_string(::getpid()));
    const pid_t window = ::fork();
    if (window == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
        ::close_range(3, ~0U, 0);
        ::execl(QUAVIN_LINK, QUAVIN_LINK, "--port", instrument.slavePath().c_str(), nullptr);
        ::_exit(127);
    }
    const std::vector<std::string> identity{"getname", "gettimeon", "gettimesurvey"};
    for (int waited = 0; waited < 100 && instrument.commandLog().size() < identity.size();
         ++waited) {
        std::this_thread::sleep_for(100ms);
    }
    ::kill(window, SIGTERM);
    int status = 0;
    ::waitpid(window, &status, 0);
    const std::string errors = test::slurp(err);
    fs::remove(err);
    EXPECT_EQ(instrument.commandLog(), identity) << errors;
    EXPECT_EQ(errors.find("could not"), std::string::npos) << errors;
}

// SIGTERM (as SIGINT) during a download ends `quavin download` within a
// second, saying "cancelled" and writing nothing.
TEST(PortOption, SigtermDuringADownloadCancelsIt) {
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(sampleTransferBuffer(22000, 21, 7));
    PtyInstrument instrument(std::move(emulator), PtyKnobs{4096, 1ms, {}});
    const fs::path dir = fs::temp_directory_path() / ("quavin-term-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path err = dir / "err";
    const fs::path dmp = dir / "cut.dmp";
    const pid_t tool = ::fork();
    if (tool == 0) {
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) ::_exit(126);
        ::close_range(3, ~0U, 0);
        ::execl(QUAVIN_TOOL, QUAVIN_TOOL, "download", "--port", instrument.slavePath().c_str(),
                "--dmp", dmp.c_str(), nullptr);
        ::_exit(127);
    }
    // The identity reads, then "getdata".
    for (int waited = 0; waited < 100 && instrument.commandLog().size() < 4; ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);  // well inside the 16 MiB answer
    const auto signalled = std::chrono::steady_clock::now();
    ::kill(tool, SIGTERM);
    int status = 0;
    ::waitpid(tool, &status, 0);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(took, 1s);
    ASSERT_FALSE(instrument.commandLog().empty());
    EXPECT_EQ(instrument.commandLog().back(), "getdata");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = test::slurp(err);
    EXPECT_NE(said.find("quavin download: cancelled; nothing was saved"), std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(dmp));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quavin
