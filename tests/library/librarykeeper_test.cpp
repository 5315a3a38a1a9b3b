// The window's state keeping its downloads in the library: Read Data, Save as
// DMP (a cut one marked incomplete) and opened DMP files go in on a worker
// thread, the message bar says what was kept, and a library that cannot take
// a download says why without stopping it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "dmpformat.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "myhomepagestate.h"
#include "portsearch.h"
#include "samplesurvey.h"
#include "scripteddialog.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

// Fixture with one in-process fake instrument, a scripted file dialog, and a keeper and window
// state that startWith rebuilds for a given library path.
class LibraryKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // addInstrument returns the fake device, and the pointer is kept so tests can set its
        // survey memory and knobs later.
        device = &backend.addInstrument({"/dev/ttyACM0", std::string(kInstrumentProduct), "SN-7"});
        startWith(dir.filePath(QStringLiteral("library.sqlite")));
    }

    void startWith(const QString& libraryPath) {
        // The old state is dropped before the keeper is replaced, so a state never sits alongside
        // a keeper other than the one its keepDownload came from.
        state.reset();
        keeper = std::make_unique<LibraryKeeper>(libraryPath);
        StateEnvironment environment;
        // A fixed clock keeps every time the state records the same from run to run.
        environment.clock = [] { return LocalDateTime{2025, 3, 7, 9, 5, 2, 0, 0}; };
        environment.collectTiming.pollInterval = 2ms;
        environment.keepDownload = keepFunction(*keeper);
        state = std::make_unique<MyHomePageState>(backend, dialog, environment);
        // reportOutcomes passes each keep result to the state's message bar, and the connection
        // below counts every kept signal for waitForOutcomes.
        reportOutcomes(*keeper, *state);
        QObject::connect(keeper.get(), &LibraryKeeper::kept,
                         [this](const KeepOutcome&) { ++outcomes; });
    }

    void connectInstrument() {
        ASSERT_TRUE(test::runTask(state->initQuavinPort()).finished);
        ASSERT_TRUE(state->connected);
    }

    // Runs the event loop until `count` keeps have reported.
    void waitForOutcomes(int count) {
        QElapsedTimer timer;
        timer.start();
        // The 20 s cap turns a keep that never reports into a failed assertion instead of a hang.
        while (outcomes < count && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_EQ(outcomes, count);
    }

    // onReadData only starts the read; the event loop runs at least once and then until the state
    // is no longer busy or 20 s pass.
    void readData() {
        state->onReadData();
        QElapsedTimer timer;
        timer.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } while (state->busy && timer.elapsed() < 20000);
    }

    QTemporaryDir dir;
    InProcessBackend backend;
    FakeDevice* device = nullptr;
    test::ScriptedDialog dialog;
    std::unique_ptr<LibraryKeeper> keeper;
    std::unique_ptr<MyHomePageState> state;
    int outcomes = 0;
};

TEST_F(LibraryKeeperTest, ReadDataKeepsEachDownloadAndSaysWhatWasNew) {
    device->emulator().setSurveyMemory(sampleTransferBuffer(12, 6, 3));
    connectInstrument();
    readData();
    waitForOutcomes(1);
    EXPECT_EQ(state->message->text.toStdString(),
              "Read 12 sections from the Quavin. Kept in your library: 12 new sections, 0 "
              "already there.");

    // Same seed with 15 sections: the first 12 match the earlier read, so 3 are new and 12 already
    // there.
    device->emulator().setSurveyMemory(sampleTransferBuffer(15, 6, 3));
    readData();
    waitForOutcomes(2);
    EXPECT_EQ(state->message->text.toStdString(),
              "Read 15 sections from the Quavin. Kept in your library: 3 new sections, 12 "
              "already there.");

    Library library(keeper->path().toStdString());
    EXPECT_EQ(library.sections().size(), 15u);
    // The newest download comes first, carrying the serial "SN-7" and the name the state shows for
    // the device.
    EXPECT_EQ(library.downloads().front().instrumentSerial, "SN-7");
    EXPECT_EQ(library.downloads().front().instrumentName, state->deviceName.toStdString());
}

TEST_F(LibraryKeeperTest, SaveAsDmpAndOpenedFilesAreKeptAfterTheirOwnMessage) {
    device->emulator().setSurveyMemory(sampleTransferBuffer(5, 6, 4));
    connectInstrument();
    const QString saved = dir.filePath(QStringLiteral("trip.dmp"));
    // The scripted dialog answers the save prompt with this path.
    dialog.answers.push_back(saved);
    EXPECT_FALSE(test::runTask(state->onSaveDMP()).threw());
    waitForOutcomes(1);
    EXPECT_EQ(state->message->text,
              QStringLiteral("Saved 5 sections to %1. Kept in your library: 5 new sections, 0 "
                             "already there.")
                  .arg(saved));

    // The saved copy adds nothing; a file of new sections comes in with its path.
    const QString other = dir.filePath(QStringLiteral("other.dmp"));
    // A different seed gives sections the library does not hold yet.
    std::ofstream(other.toStdString()) << dmpText(sampleTransferBuffer(3, 6, 40));
    state->openDmpFiles({saved, other});
    // Three outcomes in all: the earlier save, then the two opened files.
    waitForOutcomes(3);
    EXPECT_TRUE(state->message->text.endsWith(
        QStringLiteral("Kept in your library: 3 new sections, 0 already there.")))
        << state->message->text.toStdString();
    Library library(keeper->path().toStdString());
    // Re-opening the saved file adds no download, so only the save and the other file are listed,
    // the other one first.
    EXPECT_EQ(library.downloads().size(), 2u);
    EXPECT_EQ(library.downloads().front().sourcePath, other.toStdString());
}

// A file that holds no whole section is named in the message with the words
// quavin decode uses, and is not kept as a download; the others are.
TEST_F(LibraryKeeperTest, AnOpenedFileWithNoWholeSectionIsNamedAndNotKept) {
    std::vector<uint8_t> cut = sampleTransferBuffer(1, 6, 41);
    // Cutting 8 bytes from a one-section buffer leaves no whole section.
    cut.resize(cut.size() - 8);
    const QString empty = dir.filePath(QStringLiteral("empty.dmp"));
    const QString cutFile = dir.filePath(QStringLiteral("cut.dmp"));
    const QString good = dir.filePath(QStringLiteral("good.dmp"));
    std::ofstream(empty.toStdString()) << dmpText({});
    std::ofstream(cutFile.toStdString()) << dmpText(cut);
    std::ofstream(good.toStdString()) << dmpText(sampleTransferBuffer(2, 6, 42));
    state->openDmpFiles({empty, cutFile, good});
    // A single outcome covers all three opened files.
    waitForOutcomes(1);
    const std::string text = state->message->text.toStdString();
    EXPECT_NE(text.find("empty.dmp: holds no sections"), std::string::npos) << text;
    EXPECT_NE(text.find("cut.dmp: the download ends inside a section"), std::string::npos) << text;
    Library library(keeper->path().toStdString());
    ASSERT_EQ(library.downloads().size(), 1u);
    EXPECT_EQ(library.downloads().front().sourcePath, good.toStdString());
}

TEST_F(LibraryKeeperTest, ACutDownloadIsKeptMarkedIncomplete) {
    const auto memory = sampleTransferBuffer(20, 10, 5);
    device->emulator().setSurveyMemory(memory);
    device->knobs().chunkSize = 100;
    // Small chunks and a cable pulled halfway through "getdata" cut the read partway.
    device->knobs().pullCable = CablePull{"getdata", memory.size() / 2};
    connectInstrument();
    readData();
    waitForOutcomes(1);
    EXPECT_TRUE(state->message->text.contains(QStringLiteral("an incomplete download")))
        << state->message->text.toStdString();
    Library library(keeper->path().toStdString());
    ASSERT_EQ(library.downloads().size(), 1u);
    EXPECT_FALSE(library.downloads().front().whole);
    // The library holds exactly the sections the window shows from the cut read.
    EXPECT_EQ(library.sections().size(), state->sectionList.sections.size());
}

TEST_F(LibraryKeeperTest, ALibraryThatCannotTakeADownloadSaysWhyAndStopsNothing) {
    const QString foreign = dir.filePath(QStringLiteral("notes.txt"));
    std::ofstream(foreign.toStdString()) << "notes";
    // A plain text file given as the library path makes every keep fail.
    startWith(foreign);
    device->emulator().setSurveyMemory(sampleTransferBuffer(4, 6, 6));
    connectInstrument();
    readData();
    waitForOutcomes(1);
    EXPECT_EQ(state->sectionList.sections.size(), 4u);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(state->message->text.startsWith(
        QStringLiteral("Read 4 sections from the Quavin. Not kept in your library: %1 is not a "
                       "Quavin library")
            .arg(foreign)))
        << state->message->text.toStdString();
    // The command-line log records the refusal as well.
    EXPECT_TRUE(state->cliLog.last().startsWith(QStringLiteral("Not kept in your library")));

    // Switched off, nothing is kept and nothing is said.
    keeper->setEnabled(false);
    readData();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    keeper->waitForDone();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(outcomes, 1);
}

}  // namespace
}  // namespace quavin
