// Over the real link (libserialport, a pseudo-terminal, the simulated
// instrument): cancelling a 16 MiB download, saving the download on show
// with the cable pulled, and "getdata" typed in the CLI tab.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "dmpformat.h"
#include "instrumentfixture.h"
#include "samplesurvey.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;
using LinkE2eTest = test::InstrumentE2eTest;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Cancel part-way through a 16 MiB Save as DMP: nothing is saved or listed,
// the port is released within a second, and a new download then arrives whole.
TEST_F(LinkE2eTest, CancelOfA16MiBDownloadKeepsNothingAndTheNextOneWorks) {
    const auto memory = sampleTransferBuffer(22000, 21, 7);
    ASSERT_GT(memory.size(), 15u << 20);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    // Paced at about 8 MB/s: unpaced, a quiet machine takes the whole 16 MiB
    // between two progress reports (one every 100 ms), and there is no moment
    // to cancel in.
    connectSimulated(std::move(emulator), PtyKnobs{16384, 1ms, {}});
    QTemporaryDir folder;
    const QString path = folder.filePath("cancelled.dmp");
    dialog.answers = {path};

    MyHomePageState::launch(state->onSaveDMP());
    ASSERT_TRUE(test::runUntil(
        [&] { return state->transferProgress && state->transferProgress->bytes > (1u << 20); },
        60s))
        << state->cliLog.join(QLatin1Char('\n')).toStdString();
    QElapsedTimer timer;
    timer.start();
    state->cancelExchange();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(state->busy);
    EXPECT_FALSE(state->quavinPort.inUse());
    EXPECT_TRUE(state->cliLog.last().startsWith("getdata cancelled: "))
        << state->cliLog.last().toStdString();
    test::runUntil([] { return false; }, 200ms);  // whatever was still on its way
    EXPECT_TRUE(dialog.titles.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(state->sectionList.sections.empty());

    // The port was closed (an open port keeps its lock and the next open fails).
    state->onReadData();
    ASSERT_TRUE(test::runUntil([&] { return !state->busy && !state->quavinPort.inUse(); }, 90s));
    EXPECT_TRUE(state->connected);
    EXPECT_TRUE(state->transferBuffer == memory) << state->transferBuffer.size() << " bytes";
    EXPECT_EQ(state->sectionList.sections.size(), 22000u);
}

// After Read Data, Save as DMP writes the download on show with no new
// exchange: it works with the cable pulled.
TEST_F(LinkE2eTest, SaveDmpOfTheDownloadOnShowWorksWithTheCablePulled) {
    const auto memory = sampleTransferBuffer(60, 8, 3);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    connectSimulated(std::move(emulator), PtyKnobs{512, 0ms, {}});
    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }));
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->text, "Read 60 sections from the Quavin");
    const auto sent = sim->commandLog().size();
    sim->pullCable();

    QTemporaryDir folder;
    const QString path = folder.filePath("kept.dmp");
    dialog.answers = {path};
    ASSERT_FALSE(run(state->onSaveDMP()).threw());
    EXPECT_EQ(readAll(path).toStdString(), dmpText(memory));
    EXPECT_EQ(sim->commandLog().size(), sent) << "no new exchange";
    EXPECT_EQ(state->sectionList.sections.size(), 60u);
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Success)
        << state->message->text.toStdString();
}

// "getdata" typed in the CLI tab lists its sections as Read Data does and
// logs one line with the bytes and sections.
TEST_F(LinkE2eTest, GetdataTypedInTheCliTabListsItsSections) {
    const auto memory = sampleTransferBuffer(12, 5, 9);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    connectSimulated(std::move(emulator), PtyKnobs{256, 0ms, {}});
    state->onExecuteCLICommand(QStringLiteral("getdata"));
    ASSERT_TRUE(test::runUntil(
        [&] { return !state->busy && state->cliLog.last().startsWith("getdata: "); }));
    EXPECT_EQ(state->sectionList.sections.size(), 12u);
    EXPECT_EQ(state->cliLog.last(),
              QStringLiteral("getdata: %1 bytes, 12 sections").arg(memory.size()));
}

}  // namespace
}  // namespace quavin
