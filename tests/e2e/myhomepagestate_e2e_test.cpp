// The main window state over the real link: libserialport talks to a
// pseudo-terminal that it takes for the instrument's USB port, and the
// simulated instrument answers on the other end (its knobs make the exact cuts).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "instrumentfixture.h"
#include "samplesurvey.h"
#include "transferencoder.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

// An identity with blanks around it, as some firmware sends it.
FirmwareEmulator withIdentity(FirmwareEmulator emulator = {}) {
    // Each entry overrides the emulator's answer to that command; start-up is expected to trim the
    // blanks and line ends, giving "Quavin-7", 42 and 17.
    auto& answers = emulator.faults().byCommand;
    answers["getname"] = AnswerFault::text("  Quavin-7 \r\n");
    answers["gettimeon"] = AnswerFault::text("  42\r\n");
    answers["gettimesurvey"] = AnswerFault::text("17\r\n");
    return emulator;
}

using StateE2eTest = test::InstrumentE2eTest;

// The command log proves the three identity reads are the only commands sent at start-up, and that
// they come in this order.
TEST_F(StateE2eTest, StartUpFindsInstrumentAndReadsIdentityInOrder) {
    connectSimulated(withIdentity());
    EXPECT_EQ(state->portAddress.toStdString(), fake->path());
    EXPECT_EQ(sim->commandLog(),
              (std::vector<std::string>{"getname", "gettimeon", "gettimesurvey"}));
    EXPECT_EQ(state->deviceName, "Quavin-7");
    EXPECT_EQ(state->timeOn, 42);
    EXPECT_EQ(state->timeSurvey, 17);
    EXPECT_FALSE(state->busy);
}

// "readfile" must release the port like every exchange: the next one opens it.
TEST_F(StateE2eTest, ReadfileSavesRawAnswerAndNextCommandStillWorks) {
    // The length is given explicitly because the text starts with a NUL, which would otherwise end
    // it at zero bytes; the ten bytes also hold 0x11, 0x13 and 0xFF.
    const std::string raw("\x00\x11\x13\xff file\r\n", 10);
    FirmwareEmulator emulator = withIdentity();
    emulator.setFile(Bytes(raw.begin(), raw.end()));
    connectSimulated(std::move(emulator));
    // The name is changed after start-up, so "Quavin-8" in the log can only come from the exchange
    // after "readfile", not from the identity read.
    sim->withEmulator([](FirmwareEmulator& e) {
        e.faults().byCommand["getname"] = AnswerFault::text("Quavin-8");
    });
    QTemporaryDir folder;
    const QString path = folder.filePath("answer.bin");
    // The path given to the scripted dialog, where the readfile answer is saved.
    dialog.answers = {path};

    ASSERT_FALSE(run("readfile").threw());
    QFile saved(path);
    // If the file is missing, the CLI log joined into one line shows what the command reported
    // instead.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << state->cliLog.join("|").toStdString();
    EXPECT_EQ(saved.readAll().toStdString(), raw);

    ASSERT_FALSE(run("getname").threw());
    EXPECT_TRUE(state->connected);
    EXPECT_EQ(state->cliLog.back(), "Quavin-8");
    EXPECT_FALSE(state->busy);
}

TEST_F(StateE2eTest, CablePulledMidDownloadLogsOneLineAndKeepsCompleteSections) {
    const auto sections = sampleSurvey(3, 6, 7);
    const std::vector<uint8_t> all = encodeSections(sections, 5);
    // The cut comes five bytes past the end of the second section, so the third is left incomplete
    // and only the first two remain whole.
    const std::size_t firstTwo = encodeSections({sections[0], sections[1]}, 5).size();
    FirmwareEmulator emulator = withIdentity();
    emulator.setSurveyMemory(all);
    PtyKnobs knobs;
    knobs.pullCable = CablePull{"getdata", firstTwo + 5};
    connectSimulated(std::move(emulator), knobs);
    // Counting from here isolates what "getdata" adds: its echoed command and exactly one error
    // line.
    const auto logBefore = state->cliLog.size();

    const auto outcome = run("getdata");
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(state->cliLog.size(), logBefore + 2) << state->cliLog.join('|').toStdString();
    EXPECT_EQ(state->cliLog[logBefore], "getdata");
    EXPECT_TRUE(state->cliLog.back().startsWith("Error ")) << state->cliLog.back().toStdString();
    EXPECT_FALSE(state->busy);

    // Parsing what arrived before the cut must keep the two complete sections and drop the partial
    // third.
    state->analyzeTransferBuffer();
    ASSERT_EQ(state->sectionList.sections.size(), 2u);
    EXPECT_EQ(state->sectionList.sections[1].name, sections[1].name);
}

// The same, with the simulated instrument's own identity.
class SimulatedInstrumentE2eTest : public test::InstrumentE2eTest {
protected:
    // Without faults, the emulator reports its own identity, and these asserts pin it for the
    // tests below.
    void connect(FirmwareEmulator emulator, PtyKnobs knobs) {
        connectSimulated(std::move(emulator), knobs);
        ASSERT_EQ(sim->commandLog(),
                  (std::vector<std::string>{"getname", "gettimeon", "gettimesurvey"}));
        ASSERT_EQ(state->deviceName, "Quavin-01");
        ASSERT_EQ(state->timeOn, 5321);
        ASSERT_EQ(state->timeSurvey, 1234);
    }
};

TEST_F(SimulatedInstrumentE2eTest, MebibyteDownloadArrivesWholeInChunks) {
    Bytes memory(1 << 20);
    // 251 does not divide 4096 (4096 mod 251 is 80), so each 4096-byte chunk starts at a different
    // point in the pattern, and a lost or repeated chunk changes the content.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i % 251);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    connect(std::move(emulator), PtyKnobs{4096, 1ms, {}});

    const auto outcome = run("getdata");
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.threw());
    // Compared with == so that a mismatch prints only the size, not a mebibyte of bytes.
    EXPECT_TRUE(state->transferBuffer == memory) << state->transferBuffer.size() << " bytes";
    EXPECT_FALSE(state->busy);
}

TEST_F(SimulatedInstrumentE2eTest, ReadfileThenAnotherCommand) {
    const Bytes file{0x00, 0x11, 0x13, 0xFF, 'l', 'o', 'g', '\r', '\n'};
    FirmwareEmulator emulator;
    emulator.setFile(file);
    // The file holds NUL, XON, XOFF, 0xFF and a CRLF, each of which must reach the saved file
    // unchanged.
    connect(std::move(emulator), PtyKnobs{3, 0ms, {}});
    QTemporaryDir folder;
    const QString path = folder.filePath("file.bin");
    dialog.answers = {path};

    ASSERT_FALSE(run("readfile").threw());
    ASSERT_FALSE(run("getname").threw());
    EXPECT_EQ(sim->commandLog().back(), "getname");
    EXPECT_TRUE(state->connected);
    EXPECT_EQ(state->cliLog.back().trimmed(), "Quavin-01");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file);
}

}  // namespace
}  // namespace quavin
