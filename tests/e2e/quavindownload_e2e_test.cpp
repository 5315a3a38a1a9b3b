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
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

using test::slurp;
using test::ToolRun;

class QuavinDownloadE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // enterFakeSysfs gives a reason only when it cannot set up, and the test is then skipped
        // rather than failed.
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
        // The folder is named by the process id, so separate processes never share it; remove_all
        // first clears anything a run with the same id left behind.
        dir = fs::temp_directory_path() / ("quavin-download-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the built tool with these arguments and returns its exit code and captured streams;
    // every test below goes through it.
    ToolRun quavin(const std::vector<std::string>& args) {
        return test::runTool(QUAVIN_TOOL, args);
    }

    fs::path dir;
};

// The memory is saved as a dmp file that the separate sim process serves. The fake port carries
// the instrument's product name, so download finds it by searching, without --port.
TEST_F(QuavinDownloadE2eTest, WritesTheMemoryOfQuavinSimAsDmpThenTheExports) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(40, 12, 99);
    std::ofstream(dir / "memory.dmp", std::ios::binary) << dmpText(memory);
    test::SimProcess sim(QUAVIN_TOOL, (dir / "memory.dmp").string());
    // The fake USB port can only point at the sim once the sim has reported a device path.
    ASSERT_TRUE(sim.path().starts_with("/dev/")) << sim.path();
    test::FakeUsbPort port(sim.path(), std::string(kInstrumentProduct));

    // One base name for --dmp and --svx puts today.dmp and today.svx side by side.
    const ToolRun run = quavin({"download", "--dmp", dir / "today", "--svx", dir / "today"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(dir / "today.dmp"), dmpText(memory));
    // Checks only that the svx export holds a *begin P40 line, not its whole text.
    EXPECT_NE(slurp(dir / "today.svx").find("*begin P40"), std::string::npos);
    // The summary counts every byte of the memory and ends the line.
    EXPECT_NE(run.err.find("received " + std::to_string(memory.size()) + " bytes\n"),
              std::string::npos)
        << run.err;
    // The sim's exit status is checked only after the tool has finished with the port.
    EXPECT_EQ(sim.stop(), 0);
}

// Named USB2.0-Serial, the adapter is passed over by the search, so the run exits 1 and creates no
// dl.dmp. Given as --port, the same port downloads in full.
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
    // The cable is pulled during getdata. Both dmp and csv are asked for, to show that no file or
    // export comes out of a cut download.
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
    // The error must name the stalled command and also say that nothing was saved.
    EXPECT_NE(run.err.find("quavin download: Incomplete answer to getdata: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "stalled.dmp"));
    EXPECT_FALSE(fs::exists(dir / "stalled.csv"));
}

// An instrument whose memory ends inside a section: the download is whole (its
// marker came), so it is saved, and the line says what the sections lack.
TEST_F(QuavinDownloadE2eTest, ADownloadEndingInsideASectionSaysWhatWasLeftOut) {
    const std::vector<uint8_t> whole = sampleTransferBuffer(3, 5, 7);
    // memory is the whole buffer less its last 20 bytes, so the third section is cut short.
    const std::vector<uint8_t> memory(whole.begin(), whole.end() - 20);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    const ToolRun run = quavin({"download", "--dmp", dir / "cut", "--csv", dir / "cut"});
    // The marker came, so the run succeeds and the dmp holds exactly the shortened memory.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(slurp(dir / "cut.dmp"), dmpText(memory));
    // lastSection is where the last section starts: whole's size less the encoded size of that
    // section alone. If whole were 500 bytes and that section 100, lastSection is 400, memory is
    // 480, and the line reports 80 bytes left out.
    const std::size_t lastSection =
        whole.size() - encodeSections({sampleSurvey(3, 5, 7).back()}, 5).size();
    EXPECT_NE(run.err.find("quavin download: the download ends inside a section: its last " +
                           std::to_string(memory.size() - lastSection) +
                           " bytes were left out; 2 whole sections kept\n"),
              std::string::npos)
        << run.err;
}

// No instrument: send and download say the same sentence, about the instrument.
TEST_F(QuavinDownloadE2eTest, SendAndDownloadSayTheSameWhenNoInstrumentIsFound) {
    FirmwareEmulator emulator;
    PtyInstrument instrument(std::move(emulator));
    // The product name differs from the instrument's, so neither command can find the instrument.
    test::FakeUsbPort port(instrument.slavePath(), "USB2.0-Serial");
    const std::string sentence =
        "no Quavin found: check that it is switched on and that its USB cable is plugged in. "
        "Connected through an adapter that names itself otherwise? Give its port with --port "
        "PATH.\n";
    const ToolRun sent = quavin({"send", "getname"});
    EXPECT_EQ(sent.exitCode, 1);
    // send's whole error output is the sentence. Download's only ends with it, so download may
    // print lines before it.
    EXPECT_EQ(sent.err, "quavin send: " + sentence);
    const ToolRun downloaded = quavin({"download", "--dmp", dir / "none"});
    EXPECT_EQ(downloaded.exitCode, 1);
    EXPECT_TRUE(downloaded.err.ends_with("quavin download: " + sentence)) << downloaded.err;
}

// ---- quavin send ----

// The survey memory is not text: on a terminal one line says how much came;
// piped, the bytes are written as they came.
TEST_F(QuavinDownloadE2eTest, SendGetdataSummarisesOnATerminalAndWritesThePipe) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(20, 8, 3);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    // Under the test runner stdout is a pipe, so send getdata passes the raw memory bytes through
    // unchanged.
    const ToolRun piped = quavin({"send", "getdata"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, std::string(memory.begin(), memory.end()));

    // script(1) gives the command a terminal as its standard output.
    const ToolRun onTerminal = test::runTool(
        "/usr/bin/script", {"-qec", std::string(QUAVIN_TOOL) + " send getdata", "/dev/null"});
    // -q keeps script quiet, -e passes on the command's exit status, -c gives the command, and
    // /dev/null discards the typescript. The command's output then comes through script's own
    // stdout.
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.out.find("getdata: " + std::to_string(memory.size()) +
                                  " bytes arrived, not text"),
              std::string::npos)
        << onTerminal.out.substr(0, 300);
    EXPECT_NE(onTerminal.out.find("quavin download --dmp FILE"), std::string::npos);
    // Staying under 400 bytes shows that the memory itself was not dumped to the terminal.
    EXPECT_LT(onTerminal.out.size(), 400u);
}

// Each answer on standard output, up to its marker; a stalled answer fails
// with one line that names it, and nothing of it is printed.
TEST_F(QuavinDownloadE2eTest, SendPrintsEachAnswerAndFailsOnAStalledOne) {
    FirmwareEmulator emulator;
    // getname's answer gains a trailing \r\n, and eepromread 33's answer comes without its marker.
    emulator.faults().byCommand["getname"] = AnswerFault::trailing("\r\n");
    emulator.faults().byCommand["eepromread 33"] = AnswerFault::noMarker();
    PtyInstrument instrument(std::move(emulator));
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));

    const ToolRun answered = quavin({"send", "getname", "eepromread 32"});
    EXPECT_EQ(answered.exitCode, 0) << answered.err;
    // Answers are printed in the order sent, each up to its marker, with nothing added between
    // them.
    EXPECT_EQ(answered.out, "Quavin-01\r\n1\r\n");

    // The stalled command comes first, so stdout stays empty and getname's answer never appears.
    // The error counts the 3 bytes that did arrive.
    const ToolRun stalled = quavin({"send", "--port", port.path(), "eepromread 33", "getname"});
    EXPECT_EQ(stalled.exitCode, 1);
    EXPECT_EQ(stalled.out, "");
    EXPECT_EQ(stalled.err,
              "quavin send: Incomplete answer to eepromread 33: 3 bytes arrived, then silence "
              "without the end marker\n");
}

}  // namespace
}  // namespace quavin
