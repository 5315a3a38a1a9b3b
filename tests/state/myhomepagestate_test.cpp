// The main window state against the simulated instrument: start-up, the
// command exchange and its failures, the download, the DMP save and the export.
#include "myhomepagestate.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>

#include "dmpformat.h"
#include "linkproblem.h"
#include "portsearch.h"
#include "samplesurvey.h"
#include "statefixture.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using test::StateFixture;
using namespace std::chrono_literals;

// Copies each character as one byte, including NUL and high bytes. This lets the transfer buffer
// be compared with literal strings.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// If the file will not open, the failure is recorded with its path and an empty array is returned,
// so the comparison that follows fails too.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Built without the fixture, so these are the values before any port is searched or any task runs.
TEST(NewState, HasItsInitialValues) {
    InProcessBackend backend;
    test::ScriptedDialog dialog;
    MyHomePageState state(backend, dialog);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.busy);
    EXPECT_TRUE(state.transferBuffer.empty());
    EXPECT_TRUE(state.sectionList.sections.empty());
    // The log starts as one empty line, not as an empty list. The no-instrument test compares
    // against this same value.
    EXPECT_EQ(state.cliLog, QStringList{QString()});
    EXPECT_EQ(state.clickThreshold, 30);
    EXPECT_EQ(state.bmClickDurationFactor, 100);
    EXPECT_EQ(state.pickerColor, 0xFF443A49u);
    EXPECT_EQ(state.packageInfo.version, QStringLiteral("Unknown"));
    for (bool lock : {state.safetySwitchLocked, state.compassLocked, state.sliderButtonLocked,
                      state.basicModeLocked, state.stabilizationLocked, state.doubleTapLocked}) {
        EXPECT_TRUE(lock);
    }
    // A value of -1 marks a setting that has not been read yet.
    for (int64_t unset : {state.safetySwitchOn, state.doubleTap, state.calMode, state.dateFormat,
                          state.timeFormat}) {
        EXPECT_EQ(unset, -1);
    }
}

// ---- Start-up ----

TEST_F(StateFixture, StartUpFindsTheInstrumentAndReadsItsIdentityInOrder) {
    // An extra port with no product name; the search must pass over it and still pick test::kPort.
    backend.addPort({"/dev/ttyS0", std::nullopt, std::nullopt});
    firmware().setName("  Cave Bear ");
    firmware().setTimeOn(42);
    firmware().setTimeSurvey(17);
    device->knobs().silencePolls = 1;  // the first answer keeps the exchange waiting for a moment
    // startUp returns before its chain of reads ends, so the checks below see the state as it is
    // right after the call.
    state->startUp();
    // The first frame: connected, busy with "getname", nothing read yet.
    EXPECT_TRUE(state->connected);
    EXPECT_TRUE(state->busy);
    EXPECT_EQ(state->portAddress, QString::fromLatin1(test::kPort));
    EXPECT_TRUE(device->flowControlNone());
    ASSERT_TRUE(
        test::runUntil([&] { return firmware().commandLog().size() == 3 && !state->busy; }));
    EXPECT_EQ(firmware().commandLog(),
              (std::vector<std::string>{"getname", "gettimeon", "gettimesurvey"}));
    // Surrounding spaces are trimmed from the name.
    EXPECT_EQ(state->deviceName, QStringLiteral("Cave Bear"));
    EXPECT_EQ(state->timeOn, 42);
    EXPECT_EQ(state->timeSurvey, 17);
    EXPECT_EQ(state->packageInfo.version, QStringLiteral(QUAVIN_TEST_VERSION));
    EXPECT_FALSE(device->isOpen());
}

// These product names differ from the instrument's only by case or a trailing space, and neither
// port is taken.
TEST_F(StateFixture, NoInstrumentMeansNoCommandAndAnUntouchedLog) {
    InProcessBackend empty;
    empty.addPort({"/dev/ttyUSB0", "Nano RP2040 connect", std::nullopt});
    empty.addPort({"/dev/ttyUSB1", "Nano RP2040 Connect ", std::nullopt});
    MyHomePageState other(empty, dialog);
    ASSERT_TRUE(test::runTask(other.initQuavinPort()).finished);
    EXPECT_FALSE(other.connected);
    EXPECT_TRUE(other.portAddress.isEmpty());
    EXPECT_FALSE(other.quavinPort);
    EXPECT_EQ(other.cliLog, QStringList{QString()});
}

// When the open is refused, the found address is kept but the state is not connected and no
// command reaches the firmware.
TEST_F(StateFixture, AnOpenRefusedAtStartEndsTheStartUp) {
    device->knobs().refuseOpen = true;
    ASSERT_TRUE(test::runTask(state->initQuavinPort()).finished);
    EXPECT_FALSE(state->connected);
    EXPECT_EQ(state->portAddress, QString::fromLatin1(test::kPort));
    EXPECT_TRUE(firmware().commandLog().empty());
}

// The start-up chain stops at the first read that does not parse, so gettimesurvey is never sent.
// The name read before it stays.
TEST_F(StateFixture, ACounterThatDoesNotParseStopsTheChain) {
    firmware().faults().byCommand["gettimeon"].body = "ERR\r\n";
    ASSERT_TRUE(test::runTask(state->initQuavinPort()).finished);
    EXPECT_EQ(firmware().commandLog(), (std::vector<std::string>{"getname", "gettimeon"}));
    EXPECT_EQ(state->timeOn, 0);
    EXPECT_EQ(state->deviceName, QStringLiteral("Quavin-01"));
}

// ---- The exchange ----

TEST_F(StateFixture, ACommandIsTrimmedEchoedAndAnswered) {
    // In this file run yields false for an exchange that succeeds; the failing cases expect true.
    // The surrounding spaces are trimmed before sending.
    connectInstrument();
    EXPECT_FALSE(run(state->executeCLIAsync(QStringLiteral("  getname  "))));
    EXPECT_EQ(sent(), std::vector<std::string>{"getname"});
    // logged() is also called elsewhere just to drop earlier lines, so each check sees only the
    // latest operation's lines.
    EXPECT_EQ(logged(), (QStringList{"getname", "Quavin-01\r\n"}));
    EXPECT_TRUE(state->scrollToEnd);
    EXPECT_FALSE(device->isOpen());
}

TEST_F(StateFixture, OnlyTheExactWordGetdataTakesTheDownloadPath) {
    connectInstrument();
    firmware().setSurveyMemory(sampleTransferBuffer(3, 4, 7));
    state->showSections(sampleSurvey(2, 2, 1),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    // The case differs from "getdata", so this runs as an ordinary command and the listed sections
    // stay.
    run(state->executeCLIAsync(QStringLiteral("GetData")));
    EXPECT_EQ(state->sectionList.sections.size(), 2u);  // an ordinary command: list untouched
    EXPECT_EQ(logged().size(), 2);                      // echo and the answer text

    // The first word decides: "getdata all" takes the download path. That path leaves the raw
    // bytes in transferBuffer and the list empty.
    run(state->executeCLIAsync(QStringLiteral("getdata all")));
    EXPECT_TRUE(state->sectionList.sections.empty());
    EXPECT_EQ(logged(), QStringList{"getdata all"});  // the download itself is not logged
    EXPECT_EQ(state->transferBuffer, firmware().surveyMemory());
}

// Each case sets the emulator's answer body and the bytes it sends after the end marker. It then
// checks what is logged and what stays in the buffer.
TEST_F(StateFixture, AnswerShapesEndUpInTheLogAsTheyShould) {
    connectInstrument();
    struct Case {
        const char* what;
        std::string body;
        std::string afterMarker;
        QStringList log;
        std::string buffer;
    } cases[] = {
        {"marker alone: nothing after the echo", "", "", {"getname"}, ""},
        // The answer ends at the marker; a line end after it is not the name's.
        {"bytes after the marker go", "ab", "\r\nxyz", {"getname", "ab"}, "ab"},
        {"not UTF-8: shown leniently",
         "A\xff"
         "B",
         "",
         {"getname",
          "A\uFFFD"
          "B"},
         "A\xff"
         "B"},
    };
    for (const auto& c : cases) {
        // The same fault entry is reused on every round. Both fields are overwritten so that no
        // case inherits the last one's bytes.
        AnswerFault& fault = firmware().faults().byCommand["getname"];
        fault.body = c.body;
        fault.afterMarker = c.afterMarker;
        run(state->executeCLIAsync(QStringLiteral("getname")));
        EXPECT_EQ(logged(), c.log) << c.what;
        // The buffer keeps the raw bytes, invalid ones included, while the log shows U+FFFD in
        // their place.
        EXPECT_EQ(state->transferBuffer, bytes(c.buffer)) << c.what;
    }
}

// The silence limit is 100 whole waits (2 ms each here, 20 ms in the product).
TEST_F(StateFixture, SilenceEndsTheExchangeAfterAHundredWaits) {
    connectInstrument();
    firmware().faults().byCommand["getname"].silent = true;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(run(state->executeCLIAsync(QStringLiteral("getname"))));
    // The lower bound is the hundred waits; 6000 ms is only a ceiling against hanging.
    EXPECT_GE(timer.elapsed(), 100 * test::kWait.count());
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_EQ(logged(), (QStringList{"getname",
                                     "Incomplete answer to getname: 0 bytes arrived, then silence "
                                     "without the end marker"}));
}

// ---- Incomplete answers: whole only with the end marker ----

// What each operation leaves when its answer stalls before the marker (or,
// for the DMP, when a serial error cuts it): the line says how many bytes
// came; nothing is saved; a read keeps its field.
TEST_F(StateFixture, AnAnswerWithoutItsMarkerIsNeverTakenForWhole) {
    const auto memory = sampleTransferBuffer(6, 4, 21);
    struct Case {
        const char* what;
        // Each case supplies a function that starts its operation on the state and returns the
        // task to be run.
        std::function<QCoro::Task<>(MyHomePageState&)> operation;
        std::string command;  // the one whose answer stalls
        bool cable;           // cut by a serial error instead
        QStringList log;
    } cases[] = {
        {"a read keeps its field",
         [](MyHomePageState& s) { return s.getTimeON(); },
         "gettimeon",
         false,
         {"gettimeon",
          "Incomplete answer to gettimeon: 6 bytes arrived, then silence without the end marker"}},
        {"readfile saves nothing",
         [](MyHomePageState& s) { return s.executeCLIAsync(QStringLiteral("readfile")); },
         "readfile",
         false,
         {"readfile",
          "Incomplete answer to readfile: 4 bytes arrived, then silence without the end marker"}},
        {"Save as DMP saves nothing",
         [](MyHomePageState& s) { return s.onSaveDMP(); },
         "getdata",
         false,
         {"getdata",
          QStringLiteral("Incomplete answer to getdata: %1 bytes arrived, then silence without "
                         "the end marker")
              .arg(memory.size())}},
        {"Save as DMP after a cut download saves nothing",
         [](MyHomePageState& s) { return s.onSaveDMP(); },
         "getdata",
         true,
         {"getdata", "Error Input/output error"}},
    };
    connectInstrument();
    firmware().setSurveyMemory(memory);
    firmware().setFile(bytes("raw!"));
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults and the pulled cable are cleared each round so that one case does not leak into
        // the next.
        firmware().faults().byCommand.clear();
        device->knobs().pullCable.reset();
        if (c.cable) {
            // The second field is the number of bytes delivered before the cut. The pulled-cable
            // test below keeps exactly 1000 of them.
            device->knobs().pullCable = CablePull{c.command, 100};
        } else {
            firmware().faults().byCommand[c.command].withoutMarker = true;
        }
        // Each case offers the dialog a distinct path made from its description. The empty-folder
        // check then catches any file written.
        const QString path = dir.filePath(QString::fromLatin1(c.what).replace(' ', '-'));
        dialog.titles.clear();
        dialog.answers = {path};
        // Kept so the check below can show that a stalled read leaves timeOn as it was.
        const int64_t timeOn = state->timeOn;
        logged();

        // The DMP cases need not report failure through run. Every other case must.
        EXPECT_TRUE(run(c.operation(*state)) || c.command == "getdata");
        EXPECT_EQ(logged(), c.log);
        EXPECT_TRUE(dialog.titles.isEmpty()) << "a dialog was opened";
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a file was written";
        EXPECT_EQ(state->timeOn, timeOn);
        EXPECT_FALSE(device->isOpen());
        if (c.cable) break;  // the cable stays pulled
    }
}

// Read Data lists every complete section of a download that stalled.
TEST_F(StateFixture, ReadDataDecodesADownloadThatStalledBeforeItsMarker) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(8, 5, 4);
    // Decoded against the fixture's clock year, as the state decodes it.
    const auto whole = decodeSections(memory, now.year);
    std::vector<uint8_t> cut(memory.begin(), memory.end() - 10);  // the last section is cut short
    firmware().setSurveyMemory(cut);
    firmware().faults().byCommand["getdata"].withoutMarker = true;
    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }));
    // Every section but the one that was cut short.
    EXPECT_EQ(state->sectionList.sections, std::vector<Section>(whole.begin(), whole.end() - 1));
    EXPECT_EQ(logged(),
              (QStringList{"getdata", QStringLiteral("Incomplete answer to getdata: %1 bytes "
                                                     "arrived, then silence without the end marker")
                                          .arg(cut.size())}));
}

// A read whose answer does not parse says so, with the answer shortened.
TEST_F(StateFixture, AnAnswerThatDoesNotParseIsLoggedWithTheCommand) {
    connectInstrument();
    // An "x" plus 200 sevens makes 201 bytes. The log quotes the first 80 of them, then "..." and
    // the total.
    const std::string longAnswer(200, '7');
    struct Case {
        std::string body;
        QString line;
    } cases[] = {
        {"ERR unknown\r\n", R"(Unexpected answer to gettimeon: "ERR unknown\r\n")"},
        {"x" + longAnswer,
         QStringLiteral(R"x(Unexpected answer to gettimeon: "x%1... (201 bytes)")x")
             .arg(QString(79, QLatin1Char('7')))},
    };
    for (const auto& c : cases) {
        firmware().faults().byCommand["gettimeon"].body = c.body;
        EXPECT_TRUE(run(state->getTimeON()));
        const QStringList log = logged();
        // The three lines are the echo, the answer as received and the line saying it did not
        // parse.
        ASSERT_EQ(log.size(), 3);
        EXPECT_EQ(log[2], c.line);
        // Neither failing read changes timeOn, so it holds the same value in both cases.
        EXPECT_EQ(state->timeOn, 5321);
    }
}

TEST_F(StateFixture, AShortWriteIsEchoedAsAnErrorAndTheExchangeGoesOn) {
    connectInstrument();
    // The instrument accepts only 3 bytes of the write, so the write comes up short.
    device->knobs().writeAcceptsAtMost = 3;
    run(state->executeCLIAsync(QStringLiteral("addwifinet cave s3cret")));
    const QStringList log = logged();
    ASSERT_FALSE(log.isEmpty());
    // In the error echo the last word of the command is masked, and it appears nowhere in the log.
    EXPECT_EQ(log.first(), QStringLiteral("Error addwifinet cave ********"));
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("s3cret")));
}

TEST_F(StateFixture, SyncDateTimeSendsTheClockAndLeavesTheBufferAlone) {
    connectInstrument();
    run(state->executeCLIAsync(QStringLiteral("getname")));
    const auto previous = state->transferBuffer;
    logged();
    run(state->onSyncDateTime());
    // The five clock bytes and the answer line both come from the fixture's fixed clock. The
    // buffer keeps the getname answer.
    EXPECT_EQ(firmware().lastClock(), (std::array<uint8_t, 5>{25, 3, 7, 9, 5}));
    EXPECT_EQ(logged(), (QStringList{"syncdatetime", "DateTime2025-03-07 09:05:02.041117\n"}));
    EXPECT_EQ(state->transferBuffer, previous);

    // A short non-blocking write makes the sync fail with its own line.
    device->knobs().nonblockingWriteAcceptsAtMost = 4;
    run(state->onSyncDateTime());
    EXPECT_EQ(logged(), (QStringList{"syncdatetime", "Error in DateTime\n"}));
}

TEST_F(StateFixture, APortThatNoLongerOpensIsReportedAndFinal) {
    connectInstrument();
    run(state->executeCLIAsync(QStringLiteral("getname")));
    const auto previous = state->transferBuffer;
    device->knobs().refuseOpen = true;
    // Cleared so the check below can show that the failure does not ask the log to scroll.
    state->scrollToEnd = false;
    EXPECT_TRUE(run(state->executeCLIAsync(QStringLiteral("gettimeon"))));
    EXPECT_EQ(logged().last(), QStringLiteral("Error Opening Port"));
    EXPECT_FALSE(state->connected);
    EXPECT_FALSE(state->busy);
    EXPECT_FALSE(state->scrollToEnd);
    EXPECT_EQ(state->transferBuffer, previous);
}

TEST_F(StateFixture, ReadFileSavesTheRawAnswerAndReleasesThePort) {
    connectInstrument();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw.bin"));
    // The explicit length of 8 keeps the leading NUL inside the string.
    firmware().setFile(bytes(std::string("\x00\x01\xfe\xff raw", 8)));
    dialog.answers.push_back(path);
    state->scrollToEnd = false;
    run(state->executeCLIAsync(QStringLiteral("readfile")));
    EXPECT_EQ(dialog.titles, QStringList{"Save File"});
    EXPECT_EQ(readAll(path), QByteArray("\x00\x01\xfe\xff raw", 8));
    // Saving a file does not ask the log to scroll.
    EXPECT_FALSE(state->scrollToEnd);
    // The port is closed, so the next command opens it again.
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(run(state->executeCLIAsync(QStringLiteral("getname"))));
    EXPECT_TRUE(state->connected);
}

// A plain file sits where a folder is needed, so writing the chosen path fails and the reason is
// logged.
TEST_F(StateFixture, AFileThatCannotBeWrittenIsReported) {
    connectInstrument();
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("not-a-folder/raw.bin"));
    dialog.answers.push_back(path);
    run(state->executeCLIAsync(QStringLiteral("readfile")));
    EXPECT_TRUE(
        logged().last().startsWith(QStringLiteral("Error writing ") + path + QStringLiteral(": ")));
}

TEST_F(StateFixture, APulledCableEndsTheExchangeWithOneLine) {
    connectInstrument();
    firmware().setSurveyMemory(sampleTransferBuffer(20, 10, 3));
    // Small chunks keep the download running when the cable is pulled at byte 1000. The buffer
    // keeps exactly the bytes that arrived.
    device->knobs().chunkSize = 64;
    device->knobs().pullCable = CablePull{"getdata", 1000};
    EXPECT_TRUE(run(state->executeCLIAsync(QStringLiteral("getdata"))));
    EXPECT_EQ(logged(), (QStringList{"getdata", "Error Input/output error"}));
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->transferBuffer.size(), 1000u);
}

// ---- One exchange at a time ----

// A second request while one runs waits its turn: the first exchange keeps
// its port (no flush under it), both answers arrive whole and in order.
TEST_F(StateFixture, ASecondExchangeWaitsItsTurn) {
    connectInstrument();
    firmware().setName("Cave Bear");
    firmware().setTimeOn(42);
    // The first answer is held back for a few polls so that the second command arrives while the
    // first is still running.
    device->knobs().silencePolls = 5;
    // onExecuteCLICommand starts the exchange and returns at once, without waiting for it.
    state->onExecuteCLICommand(QStringLiteral("getname"));
    ASSERT_TRUE(state->busy);
    state->onExecuteCLICommand(QStringLiteral("gettimeon"));
    EXPECT_TRUE(state->busy) << "the running exchange was disturbed";
    // The second request is queued on the port rather than started.
    EXPECT_EQ(state->quavinPort.waiting(), 1u);
    ASSERT_TRUE(test::runUntil([&] {
        return !state->busy && state->quavinPort.waiting() == 0 && !state->quavinPort.inUse();
    }));
    EXPECT_EQ(sent(), (std::vector<std::string>{"getname", "gettimeon"}));
    EXPECT_EQ(logged(), (QStringList{"getname", "Cave Bear\r\n", "gettimeon", "42\r\n"}));
    // The buffer holds only the last answer.
    EXPECT_EQ(state->transferBuffer, bytes("42\r\n"));
    EXPECT_TRUE(state->connected);
    EXPECT_FALSE(device->isOpen());
}

// The periodic search (or Retry) never swaps the port out from under a running
// exchange: it takes its turn after it.
TEST_F(StateFixture, TheSearchWaitsForTheRunningExchange) {
    connectInstrument();
    firmware().setTimeOn(42);
    device->knobs().silencePolls = 5;
    state->onExecuteCLICommand(QStringLiteral("gettimeon"));
    // The current port is remembered so the next check can show that the search did not replace
    // it.
    const SerialPort* held = state->quavinPort.get();
    MyHomePageState::launch(state->initQuavinPort());
    EXPECT_EQ(state->quavinPort.get(), held);
    ASSERT_TRUE(test::runUntil([&] {
        // commandLog also counts the commands sent while connecting. sent() lists only the ones
        // after that.
        return firmware().commandLog().size() >= 7 && !state->busy && !state->quavinPort.inUse();
    }));
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"gettimeon", "getname", "gettimeon", "gettimesurvey"}));
    EXPECT_EQ(logged().mid(0, 2), (QStringList{"gettimeon", "42\r\n"}));
    EXPECT_TRUE(state->connected);
}

// A value read back is stored inside a state update, so the last update the
// window hears about already shows it.
TEST_F(StateFixture, AValueReadBackIsInTheLastUpdate) {
    connectInstrument();
    firmware().setTimeOn(42);
    firmware().setName("Cave Bear");
    int64_t shownTimeOn = -1;
    QString shownName;
    // Records the values at every change signal. After both reads, the last record must already
    // show them.
    QObject::connect(state.get(), &MyHomePageState::changed, [&] {
        shownTimeOn = state->timeOn;
        shownName = state->deviceName;
    });
    EXPECT_FALSE(run(state->getTimeON()));
    EXPECT_FALSE(run(state->getCurrentName()));
    EXPECT_EQ(shownTimeOn, 42);
    EXPECT_EQ(shownName, QStringLiteral("Cave Bear"));
}

// ---- Cancel ----

// Cancel during a download: the port is closed at once, the log says
// "cancelled", nothing of it is listed or kept, and the next download works.
TEST_F(StateFixture, CancelEndsTheDownloadAndKeepsNothing) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(40, 10, 3);
    firmware().setSurveyMemory(memory);
    device->knobs().chunkSize = 64;
    // Small chunks with gaps between them keep the download running long enough to cancel partway
    // through.
    device->knobs().gapPolls = 1;
    state->onReadData();
    ASSERT_TRUE(test::runUntil(
        [&] { return state->transferProgress && state->transferProgress->bytes > 0; }));
    // Cancelling acts at once: the checks below run without turning the event loop.
    state->cancelExchange();
    EXPECT_FALSE(state->busy);
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(state->transferProgress);
    EXPECT_TRUE(state->sectionList.sections.empty());
    EXPECT_TRUE(state->transferBuffer.empty());
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("getdata cancelled: ")))
        << lines[1].toStdString();
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->text.contains(QStringLiteral("cancelled")));
    state->cancelExchange();  // idle: nothing to do

    // Resetting the knobs to their defaults lets the next download run normally.
    device->knobs() = {};
    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }));
    EXPECT_EQ(state->transferBuffer, memory);
    EXPECT_EQ(state->sectionList.sections.size(), 40u);
}

TEST_F(StateFixture, CancelDuringSaveDmpSavesNothingAndAsksNothing) {
    connectInstrument();
    firmware().setSurveyMemory(sampleTransferBuffer(40, 10, 3));
    device->knobs().chunkSize = 64;
    device->knobs().gapPolls = 1;
    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("s.dmp")));
    // launch starts the save without awaiting it, so cancelExchange can be called while it runs.
    MyHomePageState::launch(state->onSaveDMP());
    ASSERT_TRUE(test::runUntil([&] { return state->transferProgress.has_value(); }));
    state->cancelExchange();
    // The predicate never holds, so this just turns the event loop for 20 ms and lets the
    // cancelled task unwind.
    test::runUntil([] { return false; }, 20ms);
    EXPECT_TRUE(dialog.titles.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("s.dmp"))));
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(state->busy);
}

// ---- Download, DMP and export ----

TEST_F(StateFixture, ReadDataListsEverySectionOfTheMemory) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(12, 6, 11);
    firmware().setSurveyMemory(memory);
    int updates = 0;
    QObject::connect(state.get(), &MyHomePageState::changed, [&] { ++updates; });
    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }));
    EXPECT_EQ(state->sectionList.sections, decodeSections(memory, now.year));
    EXPECT_GE(updates, 12);  // one refresh per decoded section at least
}

TEST_F(StateFixture, ACutDownloadKeepsTheSectionsThatArrivedWhole) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(20, 10, 5);
    firmware().setSurveyMemory(memory);
    device->knobs().chunkSize = 100;
    // The cable is pulled halfway through the memory, so only the sections before the cut can
    // decode.
    device->knobs().pullCable = CablePull{"getdata", memory.size() / 2};
    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }));
    const auto whole = decodeSections(memory, now.year);
    const auto& got = state->sectionList.sections;
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), whole.size());
    // The sections that arrived are a leading run of the whole list.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
}

// What is saved is what is listed: the download just made, decoded.
TEST_F(StateFixture, SaveDmpWritesTheDownloadAndListsIt) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(5, 4, 9);
    firmware().setSurveyMemory(memory);
    // A list is already shown so the check can see the download replace it.
    state->showSections(sampleSurvey(3, 2, 1),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("cave")));
    run(state->onSaveDMP());
    EXPECT_EQ(dialog.titles, QStringList{"Save as DMP"});
    // The ".dmp" extension is appended, and the file holds dmpText of exactly the downloaded
    // bytes.
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("cave.dmp"))).toStdString(), dmpText(memory));
    EXPECT_EQ(state->sectionList.sections, decodeSections(memory, now.year));
}

TEST_F(StateFixture, SaveDmpAfterAFailedOpenAsksNothingAndWritesNothing) {
    connectInstrument();
    device->knobs().refuseOpen = true;
    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("cave.dmp")));
    run(state->onSaveDMP());
    EXPECT_TRUE(dialog.titles.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cave.dmp"))));
}

TEST_F(StateFixture, ExportWritesTheWorkbookOrSaysWhyNot) {
    connectInstrument();
    // An empty list is refused with a message; the workbook needs sections.
    state->showSections(sampleSurvey(2, 3, 1),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("survey")));
    run(state->onExportXLS());
    EXPECT_EQ(dialog.titles, QStringList{"Export as XLS"});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("survey.xlsx"))));

    // A plain file named "file" blocks the folder in the second path.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = dir.filePath(QStringLiteral("file/survey.xlsx"));
    dialog.answers.push_back(bad);
    logged();
    run(state->onExportXLS());
    const QStringList log = logged();
    // Only the error line is logged: the export has no command echo.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(
        log.first().startsWith(QStringLiteral("Error writing ") + bad + QStringLiteral(": ")));
}

// ---- Why the instrument is not connected, and looking again ----

TEST_F(StateFixture, EveryFailedSearchOrOpenSaysWhy) {
    // Each case spoils the backend or the device, runs a start-up search on a fresh state and
    // checks the reported problem and detail.
    struct Case {
        const char* what;
        std::function<void(InProcessBackend&, FakeDevice&)> spoil;
        LinkProblem problem;
        QString detail;
    } cases[] = {
        {"no instrument",
         [](InProcessBackend&, FakeDevice& d) { d.knobs().refuseOpen = false; },
         LinkProblem::NotFound,
         {}},
        {"held by another program",
         [](InProcessBackend&, FakeDevice& d) { d.knobs().refuseOpen = true; },
         LinkProblem::PortBusy, "Device or resource busy"},
        {"no permission",
         [](InProcessBackend&, FakeDevice& d) {
             d.knobs().refuseOpen = true;
             d.knobs().refuseOpenWith = EACCES;
         },
         LinkProblem::PermissionDenied, "Permission denied"},
        {"another library error",
         [](InProcessBackend&, FakeDevice& d) {
             d.knobs().refuseOpen = true;
             d.knobs().refuseOpenWith = EIO;
         },
         LinkProblem::Other, "Input/output error"},
        {"the listing fails",
         [](InProcessBackend& b, FakeDevice&) { b.knobs().listingFails = true; },
         LinkProblem::Other,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InProcessBackend other;
        // In the not-found case the instrument sits on another port under another product, so
        // nothing matches.
        FakeDevice& d = other.addInstrument(
            {c.problem == LinkProblem::NotFound ? "/dev/ttyS0" : test::kPort,
             c.problem == LinkProblem::NotFound ? "another product"
                                                : std::string(kInstrumentProduct),
             "1"});
        c.spoil(other, d);
        MyHomePageState s(other, dialog);
        ASSERT_TRUE(test::runTask(s.initQuavinPort()).finished);
        EXPECT_FALSE(s.connected);
        EXPECT_EQ(s.linkStatus.problem, c.problem);
        // Detail is checked only where the case gives one.
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(s.linkStatus.detail, c.detail);
        }
        // Every status gets a non-empty description for the user.
        EXPECT_FALSE(describeLinkStatus(s.linkStatus).isEmpty());
    }
}

// A port that fails while in use brings back the not-detected state, never a
// final one: the periodic retry finds the instrument again and runs the
// start-up again, and the sections already listed stay.
TEST_F(StateFixture, ALostPortIsFoundAgainByThePeriodicRetry) {
    state->startUp();
    ASSERT_TRUE(
        test::runUntil([&] { return state->connected && !state->busy && state->timeSurvey != 0; }));
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::None);
    state->showSections(sampleSurvey(3, 2, 1),
                        {SectionSource::Kind::File, QStringLiteral("sample")});

    device->knobs().refuseOpen = true;
    device->knobs().refuseOpenWith = ENOENT;  // unplugged: the device node is gone
    // The exchange fails because the device node is gone, and the state turns to "lost" rather
    // than final.
    EXPECT_TRUE(run(state->executeCLIAsync(QStringLiteral("getname"))));
    EXPECT_FALSE(state->connected);
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::Lost);
    // Still away after a few retries: still "lost".
    test::runUntil([] { return false; }, 100ms);
    EXPECT_FALSE(state->connected);
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::Lost);

    // Counting starts here; finding the instrument again must add exactly the three identity
    // reads.
    const std::size_t sentBefore = firmware().commandLog().size();
    device->knobs().refuseOpen = false;  // plugged in again
    ASSERT_TRUE(test::runUntil(
        [&] {
            return state->connected && !state->busy &&
                   firmware().commandLog().size() == sentBefore + 3;
        },
        5s));
    EXPECT_EQ(firmware().commandLog().back(), "gettimesurvey") << "the start-up ran again";
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::None);
    EXPECT_EQ(state->sectionList.sections.size(), 3u);
}

TEST_F(StateFixture, RetryConnectionLooksAgainOnlyWhenNotConnected) {
    InProcessBackend later;
    MyHomePageState s(later, dialog);
    ASSERT_TRUE(test::runTask(s.initQuavinPort()).finished);
    EXPECT_EQ(s.linkStatus.problem, LinkProblem::NotFound);
    FakeDevice& d = later.addInstrument({test::kPort, std::string(kInstrumentProduct), "2"});
    // While not connected, retrying finds the instrument added after the first search.
    s.retryConnection();
    ASSERT_TRUE(test::runUntil(
        [&] { return s.connected && !s.busy && d.emulator().commandLog().size() == 3; }));
    s.retryConnection();  // connected: nothing to do
    test::runUntil([] { return false; }, 20ms);
    EXPECT_EQ(d.emulator().commandLog().size(), 3u);
    EXPECT_EQ(d.openCount(), 4);  // the preparation and the three identity reads
}

// Destroying the state while an exchange waits for its answer, and another
// waits for its turn, ends both at once (no waiting, no event loop) rather
// than letting either resume into freed memory.
TEST_F(StateFixture, DestructionEndsTheRunningAndTheWaitingExchanges) {
    connectInstrument();
    firmware().faults().byCommand["getname"].silent = true;
    QStringList logAtEnd;
    const MyHomePageState* raw = state.get();  // reset() empties `state` before the destructor runs
    QObject::connect(state.get(), &MyHomePageState::changed, [&] { logAtEnd = raw->cliLog; });
    state->onExecuteCLICommand(QStringLiteral("getname"));
    state->onExecuteCLICommand(QStringLiteral("gettimeon"));
    ASSERT_TRUE(state->busy);
    EXPECT_EQ(state->quavinPort.waiting(), 1u);
    QElapsedTimer timer;
    timer.start();
    state.reset();
    // The destruction must finish within 50 ms, with no exchange left waiting.
    EXPECT_LT(timer.elapsed(), 50);
    EXPECT_FALSE(device->isOpen());
    // logAtEnd holds the log as of the last change signal before the state was freed.
    EXPECT_TRUE(logAtEnd.last().contains(QStringLiteral("cancelled")))
        << logAtEnd.join('|').toStdString();
    test::runUntil([] { return false; }, 50ms);  // nothing left to resume
    // The queued gettimeon is never sent.
    EXPECT_EQ(sent(), std::vector<std::string>{"getname"});
}

// When the decoder stops at a rule, the log says where and why; a section
// dated after the computer's clock is named as the likely cause.
TEST_F(StateFixture, TheDecoderSaysWhyItStoppedEarly) {
    const auto memory = sampleTransferBuffer(60, 14, 2024);
    state->transferBuffer = memory;
    // With the fixture's clock at 2023 the decoder stops early, and its log line names that year.
    now.year = 2023;
    state->analyzeTransferBuffer();
    ASSERT_LT(state->sectionList.sections.size(), 60u);
    const QString line = state->cliLog.last();
    EXPECT_TRUE(line.startsWith(QStringLiteral("The decoder stopped at byte ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("of %1").arg(memory.size()))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("dated after this computer's clock (2023)")))
        << line.toStdString();

    // After clearing the list and moving the clock forward, the same buffer decodes whole and adds
    // no log line.
    state->clearList();
    now.year = 2025;
    const auto logSize = state->cliLog.size();
    state->analyzeTransferBuffer();
    EXPECT_EQ(state->sectionList.sections.size(), 60u);
    EXPECT_EQ(state->cliLog.size(), logSize) << "a whole decode says nothing";
}

// ---- The scroll listener ----

TEST_F(StateFixture, TheScrollListenerJumpsOncePerRequest) {
    int jumps = 0;
    state->startUp();
    state->cliScrollController.attach([&] { ++jumps; });
    // One request followed by two position notifications: only the first jumps, and it clears the
    // flag.
    state->scrollToEnd = true;
    state->cliScrollController.notifyPositionChanged();
    state->cliScrollController.notifyPositionChanged();
    EXPECT_EQ(jumps, 1);
    EXPECT_FALSE(state->scrollToEnd);
}

}  // namespace
}  // namespace quavin
