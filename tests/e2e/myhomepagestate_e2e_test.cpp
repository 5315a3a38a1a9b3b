// The main window state over the real link: libserialport talks to a
// pseudo-terminal that it takes for the instrument's USB port, and the
// simulated instrument (or a scripted one, for exact cuts) answers on the other end.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "fakeusbport.h"
#include "libserialportbackend.h"
#include "myhomepagestate.h"
#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "savedialog.h"
#include "scriptedinstrument.h"
#include "taskrunner.h"
#include "transferencoder.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

class ScriptedDialog : public SaveDialog {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override {
        titles.push_back(title);
        // QCoro 0.8 moves from an lvalue given to co_return: hand it a copy.
        std::optional<QString> chosen = path;
        co_return chosen;
    }
    std::optional<QString> path;
    std::vector<QString> titles;
};

const std::map<std::string, std::string> kIdentity{
    {"getname", "  Quavin-7 \r\n"}, {"gettimeon", "  42\r\n"}, {"gettimesurvey", "17\r\n"}};

class StateE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
    }

    // The instrument on a fake USB port, and a state that found it at start.
    void connect(std::map<std::string, std::string> answers) {
        answers.insert(kIdentity.begin(), kIdentity.end());
        instrument = std::make_unique<test::ScriptedInstrument>(std::move(answers));
        fake = std::make_unique<test::FakeUsbPort>(instrument->slavePath(), "Nano RP2040 Connect");
        state = std::make_unique<MyHomePageState>(backend, dialog);
        const auto outcome = test::runTask(state->initQuavinPort());
        ASSERT_TRUE(outcome.finished);
        ASSERT_FALSE(outcome.threw());
        ASSERT_TRUE(state->connected);
    }

    test::TaskOutcome run(const QString& command) {
        return test::runTask(state->executeCLIAsync(command), 60s);
    }

    LibSerialPortBackend backend;
    ScriptedDialog dialog;
    std::unique_ptr<test::ScriptedInstrument> instrument;
    std::unique_ptr<test::FakeUsbPort> fake;
    std::unique_ptr<MyHomePageState> state;  // last: gone before the port it uses
};

TEST_F(StateE2eTest, StartUpFindsInstrumentAndReadsIdentityInOrder) {
    connect({});
    EXPECT_EQ(state->portAddress.toStdString(), fake->path());
    EXPECT_EQ(instrument->commands(),
              (std::vector<std::string>{"getname", "gettimeon", "gettimesurvey"}));
    EXPECT_EQ(state->deviceName, "Quavin-7");
    EXPECT_EQ(state->timeOn, 42);
    EXPECT_EQ(state->timeSurvey, 17);
    EXPECT_FALSE(state->busy);
}

// "readfile" must release the port like every exchange: the next one opens it.
TEST_F(StateE2eTest, ReadfileSavesRawAnswerAndNextCommandStillWorks) {
    const std::string raw("\x00\x11\x13\xff file\r\n", 10);
    connect({{"readfile", raw}, {"getname", "Quavin-8"}});
    QTemporaryDir folder;
    dialog.path = folder.filePath("answer.bin");

    ASSERT_FALSE(run("readfile").threw());
    QFile saved(*dialog.path);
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
    const std::size_t firstTwo = encodeSections({sections[0], sections[1]}, 5).size();
    connect({{"getdata", std::string(all.begin(), all.end())}});
    instrument->pullCableDuring("getdata", firstTwo + 5);
    const auto logBefore = state->cliLog.size();

    const auto outcome = run("getdata");
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(state->cliLog.size(), logBefore + 2) << state->cliLog.join('|').toStdString();
    EXPECT_EQ(state->cliLog[logBefore], "getdata");
    EXPECT_TRUE(state->cliLog.back().startsWith("Error ")) << state->cliLog.back().toStdString();
    EXPECT_FALSE(state->busy);

    state->analyzeTransferBuffer();
    ASSERT_EQ(state->sectionList.sections.size(), 2u);
    EXPECT_EQ(state->sectionList.sections[1].name, sections[1].name);
}

// The same, with the simulated instrument serving the pseudo-terminal.
class SimulatedInstrumentE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
    }

    void connect(FirmwareEmulator emulator, PtyKnobs knobs) {
        instrument = std::make_unique<PtyInstrument>(std::move(emulator), knobs);
        fake = std::make_unique<test::FakeUsbPort>(instrument->slavePath(), "Nano RP2040 Connect");
        state = std::make_unique<MyHomePageState>(backend, dialog);
        const auto outcome = test::runTask(state->initQuavinPort());
        ASSERT_TRUE(outcome.finished);
        ASSERT_FALSE(outcome.threw());
        ASSERT_EQ(instrument->commandLog(),
                  (std::vector<std::string>{"getname", "gettimeon", "gettimesurvey"}));
        ASSERT_EQ(state->deviceName, "Quavin-01");
        ASSERT_EQ(state->timeOn, 5321);
        ASSERT_EQ(state->timeSurvey, 1234);
    }

    test::TaskOutcome run(const QString& command) {
        return test::runTask(state->executeCLIAsync(command), 60s);
    }

    LibSerialPortBackend backend;
    ScriptedDialog dialog;
    std::unique_ptr<PtyInstrument> instrument;
    std::unique_ptr<test::FakeUsbPort> fake;
    std::unique_ptr<MyHomePageState> state;
};

TEST_F(SimulatedInstrumentE2eTest, MebibyteDownloadArrivesWholeInChunks) {
    Bytes memory(1 << 20);
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i % 251);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    connect(std::move(emulator), PtyKnobs{4096, 1ms});

    const auto outcome = run("getdata");
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.threw());
    EXPECT_TRUE(state->transferBuffer == memory) << state->transferBuffer.size() << " bytes";
    EXPECT_FALSE(state->busy);
}

TEST_F(SimulatedInstrumentE2eTest, ReadfileThenAnotherCommand) {
    const Bytes file{0x00, 0x11, 0x13, 0xFF, 'l', 'o', 'g', '\r', '\n'};
    FirmwareEmulator emulator;
    emulator.setFile(file);
    connect(std::move(emulator), PtyKnobs{3, 0ms});
    QTemporaryDir folder;
    dialog.path = folder.filePath("file.bin");

    ASSERT_FALSE(run("readfile").threw());
    ASSERT_FALSE(run("getname").threw());
    EXPECT_EQ(instrument->commandLog().back(), "getname");
    EXPECT_TRUE(state->connected);
    EXPECT_EQ(state->cliLog.back().trimmed(), "Quavin-01");
    QFile saved(*dialog.path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file);
}

}  // namespace
}  // namespace quavin
