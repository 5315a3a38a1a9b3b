// quavin download over the real libserialport, against quavin sim (a separate
// process) and against instruments on the test's own pseudo-terminals, posing
// as USB ports in the private /sys/class/tty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dmpformat.h"
#include "fakeusbport.h"
#include "portsearch.h"
#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "scriptedinstrument.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// quavin sim as its own process; stopped with SIGTERM, as a user would.
class SimProcess {
public:
    explicit SimProcess(const std::string& memoryFile) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close_range(3, ~0U, 0);
            ::execl(QUAVIN_TOOL, QUAVIN_TOOL, "sim", "--memory", memoryFile.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        char line[256] = {};
        if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
            path_ = line;
            if (!path_.empty() && path_.back() == '\n') path_.pop_back();
        }
    }
    ~SimProcess() {
        if (pid_ > 0 && !stopped_) stop();
        if (out_ != nullptr) std::fclose(out_);
    }
    const std::string& path() const { return path_; }
    // The exit code after SIGTERM, or -1 when it did not exit normally.
    int stop() {
        stopped_ = true;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string path_;
    bool stopped_ = false;
};

class QuavinDownloadE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
        dir = fs::temp_directory_path() / ("quavin-download-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with no descriptor of ours but its output files: a child
    // that inherited a pty master would keep the "pulled" cable connected.
    ToolRun quavin(const std::vector<std::string>& args) {
        const std::string out = (dir / "stdout").string();
        const std::string err = (dir / "stderr").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            ::close_range(3, ~0U, 0);
            std::vector<char*> argv{const_cast<char*>(QUAVIN_TOOL)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(QUAVIN_TOOL, argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    fs::path dir;
};

TEST_F(QuavinDownloadE2eTest, WritesTheMemoryOfQuavinSimAsDmpThenTheExports) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(40, 12, 99);
    std::ofstream(dir / "memory.dmp", std::ios::binary) << dmpText(memory);
    SimProcess sim((dir / "memory.dmp").string());
    ASSERT_TRUE(sim.path().starts_with("/dev/")) << sim.path();
    test::FakeUsbPort port(sim.path(), "Nano RP2040 Connect");

    const ToolRun run = quavin({"download", "--dmp", dir / "today", "--svx", dir / "today"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(dir / "today.dmp"), dmpText(memory));
    EXPECT_NE(slurp(dir / "today.svx").find("*begin P40"), std::string::npos);
    EXPECT_NE(run.err.find("received " + std::to_string(memory.size()) + " bytes\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(QuavinDownloadE2eTest, PortOptionTakesAnAdapterWithAnotherProductString) {
    FirmwareEmulator emulator;
    const std::vector<uint8_t> memory = sampleTransferBuffer(3, 5, 7);
    emulator.setSurveyMemory(memory);
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), "USB2.0-Serial");

    const ToolRun searched = quavin({"download", "--dmp", dir / "dl"});
    EXPECT_EQ(searched.exitCode, 1);
    EXPECT_NE(searched.err.find("quavin download: no instrument found"), std::string::npos)
        << searched.err;
    EXPECT_FALSE(fs::exists(dir / "dl.dmp"));

    const ToolRun direct = quavin({"download", "--port", port.path(), "--dmp", dir / "dl"});
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(slurp(dir / "dl.dmp"), dmpText(memory));
}

TEST_F(QuavinDownloadE2eTest, ACutDownloadWritesNothing) {
    test::ScriptedInstrument instrument({{"getname", "Quavin-7\r\n"},
                                         {"gettimeon", "42\r\n"},
                                         {"gettimesurvey", "17\r\n"},
                                         {"getdata", std::string(4000, '\x05')}});
    instrument.pullCableDuring("getdata", 1000);
    test::FakeUsbPort port(instrument.slavePath(), "Nano RP2040 Connect");

    const ToolRun run = quavin({"download", "--dmp", dir / "cut", "--csv", dir / "cut"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("quavin download: the download was cut"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "cut.dmp"));
    EXPECT_FALSE(fs::exists(dir / "cut.csv"));
}

// ---- quavin send ----

// Each answer on standard output, up to its marker; a stalled answer fails
// with one line that names it, and nothing of it is printed.
TEST_F(QuavinDownloadE2eTest, SendPrintsEachAnswerAndFailsOnAStalledOne) {
    FirmwareEmulator emulator;
    emulator.faults().byCommand["getname"] = AnswerFault::trailing("\r\n");
    emulator.faults().byCommand["eepromread 33"] = AnswerFault::noMarker();
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    const ToolRun answered = quavin({"send", "getname", "eepromread 32"});
    EXPECT_EQ(answered.exitCode, 0) << answered.err;
    EXPECT_EQ(answered.out, "Quavin-01\r\n1\r\n");

    const ToolRun stalled = quavin({"send", "--port", port.path(), "eepromread 33", "getname"});
    EXPECT_EQ(stalled.exitCode, 1);
    EXPECT_EQ(stalled.out, "");
    EXPECT_EQ(stalled.err,
              "quavin send: Incomplete answer to eepromread 33: 3 bytes arrived, then silence "
              "without the end marker\n");
}

}  // namespace
}  // namespace quavin
