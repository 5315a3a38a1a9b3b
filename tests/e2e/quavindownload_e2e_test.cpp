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
#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

using test::slurp;
using test::ToolRun;

class QuavinDownloadE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
        dir = fs::temp_directory_path() / ("quavin-download-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    ToolRun quavin(const std::vector<std::string>& args) {
        return test::runTool(QUAVIN_TOOL, args);
    }

    fs::path dir;
};

TEST_F(QuavinDownloadE2eTest, WritesTheMemoryOfQuavinSimAsDmpThenTheExports) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(40, 12, 99);
    std::ofstream(dir / "memory.dmp", std::ios::binary) << dmpText(memory);
    test::SimProcess sim(QUAVIN_TOOL, (dir / "memory.dmp").string());
    ASSERT_TRUE(sim.path().starts_with("/dev/")) << sim.path();
    test::FakeUsbPort port(sim.path(), std::string(kInstrumentProduct));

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
    EXPECT_NE(searched.err.find("quavin download: no Quavin found: "), std::string::npos)
        << searched.err;
    EXPECT_FALSE(fs::exists(dir / "dl.dmp"));

    const ToolRun direct = quavin({"download", "--port", port.path(), "--dmp", dir / "dl"});
    EXPECT_EQ(direct.exitCode, 0) << direct.err;
    EXPECT_EQ(slurp(dir / "dl.dmp"), dmpText(memory));
}

TEST_F(QuavinDownloadE2eTest, ACutDownloadWritesNothing) {
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(Bytes(4000, 0x05));
    PtyKnobs knobs;
    knobs.pullCable = CablePull{"getdata", 1000};
    PtyInstrument instrument(std::move(emulator), knobs);
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    const ToolRun run = quavin({"download", "--dmp", dir / "cut", "--csv", dir / "cut"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("quavin download: the download was cut"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "cut.dmp"));
    EXPECT_FALSE(fs::exists(dir / "cut.csv"));
}

// A download that stalls before its marker is not a download: nothing is
// written and the error line says how many bytes came.
TEST_F(QuavinDownloadE2eTest, AStalledDownloadWritesNothing) {
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(sampleTransferBuffer(3, 5, 7));
    emulator.faults().byCommand["getdata"] = AnswerFault::noMarker();
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    const ToolRun run = quavin({"download", "--dmp", dir / "stalled", "--csv", dir / "stalled"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("quavin download: Incomplete answer to getdata: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "stalled.dmp"));
    EXPECT_FALSE(fs::exists(dir / "stalled.csv"));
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
