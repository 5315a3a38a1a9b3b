// What a caver is left with when the link misbehaves, over the real
// libserialport: a pseudo-terminal that the library takes for the instrument's
// USB port, served by the simulated instrument (its knobs make the exact
// cuts) or by nobody at all. Each case checks the CLI log, busy, connected,
// the sections and files kept, and that the port was released.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchangeerror.h"
#include "fakeusbport.h"
#include "instrumentfixture.h"
#include "libserialportbackend.h"
#include "linkproblem.h"
#include "myhomepagestate.h"
#include "portsearch.h"
#include "ptyinstrument.h"
#include "ptypeer.h"
#include "samplesurvey.h"
#include "taskrunner.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kProduct(kInstrumentProduct);

// Descriptors of this process open on `path`: the host's open port shows up
// here, so an exchange that forgot to close it leaves one more.
int handlesOn(const std::string& path) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class FaultMatrixTest : public test::InstrumentE2eTest {
protected:
    // The simulated instrument on a fake USB port and a state that found it.
    void connectSimulated(FirmwareEmulator emulator = {}, PtyKnobs knobs = {}) {
        InstrumentE2eTest::connectSimulated(std::move(emulator), std::move(knobs));
        idleHandles = handlesOn(slavePath);
        logMark = state->cliLog.size();
    }

    // CLI log entries added since the last call.
    QStringList logged() {
        QStringList lines = state->cliLog.mid(logMark);
        logMark = state->cliLog.size();
        return lines;
    }

    // After any exchange: idle, still connected, the port released, and the
    // next command goes through.
    void expectUsableAfterwards() {
        EXPECT_FALSE(state->busy);
        EXPECT_TRUE(state->connected);
        EXPECT_EQ(handlesOn(slavePath), idleHandles) << "the port was left open";
        logged();
        ASSERT_FALSE(run("gettimeon").threw());
        const QStringList next = logged();
        ASSERT_EQ(next.size(), 2) << next.join('|').toStdString();
        EXPECT_EQ(next[0], "gettimeon");
        EXPECT_FALSE(next[1].startsWith("Error")) << next[1].toStdString();
    }

    int idleHandles = 0;
    qsizetype logMark = 0;
};

// ---- The cable pulled in the middle of a download ----

// One "Error ..." line, busy cleared, the sections that arrived whole listed,
// and since the pty's path is gone, every later exchange fails to open.
TEST_F(FaultMatrixTest, CablePulledMidDownloadKeepsWholeSectionsThenThePortIsLostForGood) {
    const auto sections = sampleSurvey(4, 6, 11);
    const std::vector<uint8_t> all = encodeSections(sections, 5);
    const std::size_t firstTwo = encodeSections({sections[0], sections[1]}, 5).size();
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(all);
    PtyKnobs knobs;
    knobs.pullCable = CablePull{"getdata", firstTwo + 9};
    connectSimulated(std::move(emulator), knobs);

    state->onReadData();
    // The decoder runs right after the exchange.
    ASSERT_TRUE(test::runUntil(
        [&] { return !state->busy && state->sectionList.sections.size() == 2; }, 60s));
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "getdata");
    EXPECT_TRUE(lines[1].startsWith("Error ")) << lines[1].toStdString();
    EXPECT_EQ(state->transferBuffer.size(), firstTwo + 9);
    ASSERT_EQ(state->sectionList.sections.size(), 2u);
    EXPECT_EQ(state->sectionList.sections[1].name, sections[1].name);
    EXPECT_TRUE(state->connected);  // the window stays until an open fails
    EXPECT_EQ(handlesOn(slavePath), 0) << "the port was left open";

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto outcome = run("getname");
        EXPECT_TRUE(outcome.threw());
        EXPECT_EQ(logged(), QStringList{"Error Opening Port"});
        EXPECT_FALSE(state->connected);
        EXPECT_FALSE(state->busy);
        EXPECT_EQ(state->sectionList.sections.size(), 2u);
        EXPECT_EQ(state->transferBuffer.size(), firstTwo + 9);
    }
}

// ---- Answer shapes of an ordinary command ----

struct AnswerShape {
    const char* name;
    AnswerFault fault;
    PtyKnobs knobs;
    QStringList logAfterEcho;
    std::string buffer;
    bool endsBySilence;  // about two seconds of waiting: incomplete, the exchange fails
};

// The two silent shapes are the real two seconds of silence, end to end.
const AnswerShape kAnswerShapes[] = {
    {"marker split across reads", {}, {3, 40ms, {}}, {"Quavin-01\r\n"}, "Quavin-01\r\n", false},
    // The answer ends at the marker: what follows it goes with it.
    {"bytes after the marker",
     AnswerFault::trailing("xyz"),
     {},
     {"Quavin-01\r\n"},
     "Quavin-01\r\n",
     false},
    {"no marker",
     AnswerFault::noMarker(),
     {},
     {"Incomplete answer to getname: 11 bytes arrived, then silence without the end marker"},
     "Quavin-01\r\n",
     true},
    {"silence",
     AnswerFault::silence(),
     {},
     {"Incomplete answer to getname: 0 bytes arrived, then silence without the end marker"},
     "",
     true},
    {"not UTF-8",
     AnswerFault::badUtf8(),
     {},
     {QString::fromUtf8("\xEF\xBF\xBD(\xEF\xBF\xBDQuavin-01\r\n")},
     "\xC3(\xFFQuavin-01\r\n",
     false},
};

TEST_F(FaultMatrixTest, AnswerShapesOfAnOrdinaryCommand) {
    connectSimulated();
    for (const AnswerShape& shape : kAnswerShapes) {
        SCOPED_TRACE(shape.name);
        sim->withEmulator(
            [&](FirmwareEmulator& e) { e.faults().byCommand["getname"] = shape.fault; });
        sim->setKnobs(shape.knobs);
        logged();
        QElapsedTimer clock;
        clock.start();
        const auto outcome = run("getname");
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(outcome.threw(), shape.endsBySilence);
        sim->withEmulator([&](FirmwareEmulator& e) { e.faults().byCommand.clear(); });
        sim->setKnobs({});

        QStringList expected{"getname"};
        expected += shape.logAfterEcho;
        EXPECT_EQ(logged(), expected);
        EXPECT_EQ(text(state->transferBuffer), shape.buffer);
        if (shape.endsBySilence) {
            EXPECT_GE(ms, 1800) << "gave up before two seconds of silence";
        }
        expectUsableAfterwards();
    }
}

// ---- A short write ----

// Nobody reads the far end, so the pseudo-terminal fills up and the blocking
// write gives up after a second with part of the line written.
TEST_F(FaultMatrixTest, ShortWriteIsEchoedAsAnErrorAndTheExchangeGoesOn) {
    test::PtyPeer deaf;
    slavePath = deaf.slavePath();
    fake = std::make_unique<test::FakeUsbPort>(slavePath, kProduct);
    state = std::make_unique<MyHomePageState>(backend, dialog);
    state->quavinPort.replacePort(backend.portByName(fake->path()));
    state->connected = true;
    logMark = state->cliLog.size();

    const QString command(256 * 1024, QLatin1Char('w'));
    // The exchange goes on to collect an answer; nobody answers, so it is incomplete.
    const auto outcome = run(command);
    ASSERT_TRUE(outcome.threw());
    EXPECT_THROW(std::rethrow_exception(outcome.error), IncompleteAnswerError);
    EXPECT_EQ(logged(), (QStringList{QStringLiteral("Error ") + command,
                                     QStringLiteral("Incomplete answer to ") + command +
                                         QStringLiteral(": 0 bytes arrived, then silence without "
                                                        "the end marker")}));
    EXPECT_FALSE(state->busy);
    EXPECT_TRUE(state->connected);
    EXPECT_EQ(handlesOn(slavePath), 0) << "the port was left open";
}

// ---- A full memory ----

TEST_F(FaultMatrixTest, SixteenMebibyteDownloadArrivesWholeAndIsDecoded) {
    FirmwareEmulator emulator;
    const std::vector<uint8_t> memory = sampleTransferBuffer(22500, 21, 7);
    ASSERT_GE(memory.size(), 16u << 20);
    emulator.setSurveyMemory(memory);
    connectSimulated(std::move(emulator), PtyKnobs{4096, 0ms, {}});

    state->onReadData();
    ASSERT_TRUE(
        test::runUntil([&] { return !state->busy && !state->sectionList.sections.empty(); }, 100s));
    EXPECT_EQ(logged(), QStringList{"getdata"});
    EXPECT_TRUE(state->transferBuffer == memory) << state->transferBuffer.size() << " bytes";
    EXPECT_EQ(state->sectionList.sections.size(), 22500u);
    EXPECT_EQ(state->sectionList.sections.back().shots.size(), 21u);
    expectUsableAfterwards();
}

// ---- The port refused ----

TEST_F(FaultMatrixTest, PortGoneBeforeStartLeavesTheWindowNotDetected) {
    {
        PtyInstrument unplugged;
        slavePath = unplugged.slavePath();
        unplugged.pullCable();
    }
    fake = std::make_unique<test::FakeUsbPort>(slavePath, kProduct);
    state = std::make_unique<MyHomePageState>(backend, dialog);
    const auto outcome = test::runTask(state->initQuavinPort());
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.threw());
    EXPECT_FALSE(state->connected);
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->cliLog, QStringList{QString()}) << "no command may be sent";
}

TEST_F(FaultMatrixTest, PortGoneLaterIsReportedAndFinal) {
    connectSimulated();
    ASSERT_FALSE(run("gettimesurvey").threw());
    const std::vector<uint8_t> lastAnswer = state->transferBuffer;
    logged();
    sim->pullCable();

    for (const char* command : {"getname", "getdata"}) {
        SCOPED_TRACE(command);
        const auto outcome = run(QString::fromLatin1(command));
        ASSERT_TRUE(outcome.threw());
        EXPECT_THROW(std::rethrow_exception(outcome.error), PortOpenError);
        EXPECT_EQ(logged(), QStringList{"Error Opening Port"});
        EXPECT_FALSE(state->connected);
        EXPECT_FALSE(state->busy);
        EXPECT_EQ(state->transferBuffer, lastAnswer);
    }
}

// ---- The settings catalogue answered with an error text ----

// Everything the Settings tab shows, to see that a refused command changes none of it.
struct Shown {
    QString deviceName;
    std::vector<int64_t> numbers;
    std::vector<uint32_t> colours;
    QStringList wifiList;
    bool operator==(const Shown&) const = default;
};

Shown shownBy(const MyHomePageState& s) {
    return {s.deviceName,
            {s.timeOn, s.timeSurvey, s.xCompass, s.yCompass, s.zCompass, s.timeFormat, s.dateFormat,
             s.calMode, s.doubleTap, s.safetySwitchOn, s.clickThreshold, s.bmClickDurationFactor,
             s.stabilizationFactor},
            {s.colorReadingA, s.colorReadingB, s.colorStandBy, s.colorReady, s.colorStabilize},
            s.wifiList};
}

using Operation = std::function<QCoro::Task<>(MyHomePageState&)>;

struct CatalogueCase {
    const char* name;
    Operation operation;
    Strings sent;                             // the chain stops after these
    bool endsWithError;                       // the operation itself, not a read it only started
    std::function<void(Shown&)> change = {};  // what may change all the same
};

template <typename Setter>
Operation with(Setter setter, int64_t v) {
    return [setter, v](MyHomePageState& s) { return (s.*setter)(v); };
}

constexpr const char* kRefusal = "ERR unknown command\r\n";
constexpr uint32_t kPicker = 0xFF443A49u;  // the initial picker colour, sent as 4282661449

const CatalogueCase kCatalogue[] = {
    // The name is text: any answer is a name.
    {"name",
     &MyHomePageState::getCurrentName,
     {"getname"},
     false,
     [](Shown& s) { s.deviceName = "ERR unknown command"; }},
    {"time on", &MyHomePageState::getTimeON, {"gettimeon"}, true},
    {"time survey", &MyHomePageState::getTimeSurvey, {"gettimesurvey"}, true},
    {"x axis", &MyHomePageState::getCurrentXCompass, {"eepromread 32"}, true},
    {"y axis", &MyHomePageState::getCurrentYCompass, {"eepromread 33"}, true},
    {"z axis", &MyHomePageState::getCurrentZCompass, {"eepromread 34"}, true},
    {"time format", &MyHomePageState::getCurrentTimeFormat, {"eepromread 35"}, true},
    {"date format", &MyHomePageState::getCurrentDateFormat, {"eepromread 36"}, true},
    {"calibration", &MyHomePageState::getCurrentCalMode, {"eepromread 37"}, true},
    {"double tap", &MyHomePageState::getCurrentDoubleTap, {"eepromread 56"}, true},
    {"safety", &MyHomePageState::getCurrentsafetySwitchON, {"eepromread 57"}, true},
    {"click threshold", &MyHomePageState::getCurrentClickThreshold, {"getclickthreshold"}, true},
    {"basic mode", &MyHomePageState::getCurrentBMClickDurationFactor, {"getBMclickfactor"}, true},
    {"stabilization",
     &MyHomePageState::getCurrentStabilizationFactor,
     {"getstabilizationfactor"},
     true},
    {"colours stop at the first slot",
     &MyHomePageState::getCurrentColorScheme,
     {"getcolor readinga"},
     true},
    // A list is any text split into lines: the refusal becomes the one network shown.
    {"wifi list",
     &MyHomePageState::getCurrentWifiList,
     {"listwifinet"},
     false,
     [](Shown& s) { s.wifiList = {"ERR unknown command"}; }},

    {"set x axis",
     with(&MyHomePageState::setXCompass, 255),
     {"eepromwrite 32 255", "eepromread 32"},
     false},
    {"set y axis",
     with(&MyHomePageState::setYCompass, 1),
     {"eepromwrite 33 1", "eepromread 33"},
     false},
    {"set z axis",
     with(&MyHomePageState::setZCompass, 255),
     {"eepromwrite 34 255", "eepromread 34"},
     false},
    {"set time format",
     with(&MyHomePageState::setTimeFormat, 1),
     {"eepromwrite 35 1", "eepromread 35"},
     false},
    {"set date format",
     with(&MyHomePageState::setDateFormat, 1),
     {"eepromwrite 36 1", "eepromread 36"},
     false},
    {"set calibration",
     with(&MyHomePageState::setCalMode, 1),
     {"eepromwrite 37 1", "eepromread 37"},
     false},
    {"set double tap",
     with(&MyHomePageState::setCurrentDoubleTap, 1),
     {"eepromwrite 56 1", "eepromread 56"},
     false},
    {"set safety",
     with(&MyHomePageState::setCurrentsafetySwitchON, 0),
     {"eepromwrite 57 0", "eepromread 57"},
     false},
    {"set click threshold",
     with(&MyHomePageState::setClickThreshold, 25),
     {"setclickthreshold 25", "getclickthreshold"},
     false},
    {"set basic mode",
     with(&MyHomePageState::setBMDurationFactor, 150),
     {"setBMclickfactor 150", "getBMclickfactor"},
     false},
    // The one setter that waits for its read ends with the read's error.
    {"set stabilization",
     with(&MyHomePageState::setStabilizationFactor, 20),
     {"setstabilizationfactor 20", "getstabilizationfactor"},
     true},

    // Colour writes read nothing back: the slot shows the picker's colour.
    {"set readinga",
     &MyHomePageState::setCurrentColorSchemeReadingA,
     {"setcolor readinga 4282661449"},
     false,
     [](Shown& s) { s.colours[0] = kPicker; }},
    {"set readingb",
     &MyHomePageState::setCurrentColorSchemeReadingB,
     {"setcolor readingb 4282661449"},
     false,
     [](Shown& s) { s.colours[1] = kPicker; }},
    {"set standby",
     &MyHomePageState::setCurrentColorSchemeStandBy,
     {"setcolor standby 4282661449"},
     false,
     [](Shown& s) { s.colours[2] = kPicker; }},
    {"set ready",
     &MyHomePageState::setCurrentColorSchemeReady,
     {"setcolor ready 4282661449"},
     false,
     [](Shown& s) { s.colours[3] = kPicker; }},
    {"set stabilize",
     &MyHomePageState::setCurrentColorSchemeStabilize,
     {"setcolor stabilize 4282661449"},
     false,
     [](Shown& s) { s.colours[4] = kPicker; }},
    {"reset colours",
     &MyHomePageState::resetColorScheme,
     {"defaultcolorscheme", "getcolor readinga"},
     true},

    {"add network",
     [](MyHomePageState& s) {
         return s.addToWifiList(QStringLiteral("home"), QStringLiteral("pw"));
     },
     {"addwifinet home pw", "listwifinet"},
     false,
     [](Shown& s) { s.wifiList = {"ERR unknown command"}; }},
    {"remove network",
     [](MyHomePageState& s) { return s.removeFromWifiList(QStringLiteral("home")); },
     {"removewifinet home", "listwifinet"},
     false,
     [](Shown& s) { s.wifiList = {"ERR unknown command"}; }},
};

// The reads whose answer must be a number (a name or a list takes any text).
bool isNumberRead(const std::string& line) {
    return line != "getname" && line != "listwifinet" &&
           (line.starts_with("get") || line.starts_with("eepromread"));
}

QString echoOf(const std::string& line) {
    // The password of an add-network line never shows.
    if (line == "addwifinet home pw") return QStringLiteral("addwifinet home ********");
    return QString::fromStdString(line);
}

TEST_F(FaultMatrixTest, EveryCatalogueCommandAnsweredWithAnErrorChangesNothing) {
    connectSimulated();
    // Known values first, so that a change would show.
    ASSERT_FALSE(run(state->getCurrentColorScheme()).threw());
    ASSERT_FALSE(run(state->addToWifiList(QStringLiteral("cave"), QStringLiteral("x"))).threw());
    for (auto read : {&MyHomePageState::getCurrentXCompass, &MyHomePageState::getCurrentCalMode,
                      &MyHomePageState::getCurrentStabilizationFactor}) {
        ASSERT_FALSE(run((*state.*read)()).threw());
    }
    sim->withEmulator(
        [](FirmwareEmulator& e) { e.faults().everyAnswer = AnswerFault::text(kRefusal); });

    for (const CatalogueCase& c : kCatalogue) {
        SCOPED_TRACE(c.name);
        Shown expected = shownBy(*state);
        if (c.change) c.change(expected);
        const std::size_t sentBefore = sim->commandLog().size();
        logged();
        QStringList expectedLog;
        for (const auto& line : c.sent) expectedLog << echoOf(line) << kRefusal;
        // A number read that does not parse says so, after its answer.
        if (isNumberRead(c.sent.back())) {
            expectedLog << QStringLiteral("Unexpected answer to %1: \"ERR unknown command\\r\\n\"")
                               .arg(QString::fromStdString(c.sent.back()));
        }

        const auto outcome = run(c.operation(*state));
        // A setter's read runs on after it; wait for the chain to settle.
        ASSERT_TRUE(test::runUntil(
            [&] {
                return !state->busy && sim->commandLog().size() >= sentBefore + c.sent.size() &&
                       state->cliLog.size() >= logMark + expectedLog.size();
            },
            20s));

        EXPECT_EQ(outcome.threw(), c.endsWithError);
        if (outcome.threw()) {
            EXPECT_THROW(std::rethrow_exception(outcome.error), AnswerParseError);
        }
        const Strings all = sim->commandLog();
        EXPECT_EQ(Strings(all.begin() + static_cast<long>(sentBefore), all.end()), c.sent);
        EXPECT_EQ(shownBy(*state), expected);
        EXPECT_EQ(logged(), expectedLog);
        EXPECT_FALSE(state->busy);
        EXPECT_TRUE(state->connected);
        EXPECT_EQ(handlesOn(slavePath), idleHandles);
    }
}

// ---- Raw files and DMP files ----

enum class Choice { Cancel, UnderARegularFile, Writable };

struct FileCase {
    const char* name;
    bool dmp;  // "Save as DMP"; otherwise the console's "readfile"
    Choice choice;
};

const FileCase kFileCases[] = {
    {"readfile saved", false, Choice::Writable},
    {"readfile cancelled", false, Choice::Cancel},
    {"readfile into a path under a file", false, Choice::UnderARegularFile},
    {"dmp cancelled", true, Choice::Cancel},
    {"dmp into a path under a file", true, Choice::UnderARegularFile},
};

// Tests run as root, so a read-only folder would not stop them: a path below
// a regular file cannot be created by anyone.
TEST_F(FaultMatrixTest, SavedFilesCancelledOrUnwritable) {
    const std::vector<uint8_t> raw{0x00, 0x11, 0x13, 0xFF, 'l', 'o', 'g', '\r', '\n'};
    FirmwareEmulator emulator;
    emulator.setFile(raw);
    emulator.setSurveyMemory(sampleTransferBuffer(3, 5, 3));
    connectSimulated(std::move(emulator));
    QTemporaryDir folder;
    const QString blocker = folder.filePath("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    for (const FileCase& c : kFileCases) {
        SCOPED_TRACE(c.name);
        const QString path =
            c.choice == Choice::UnderARegularFile
                ? blocker + QStringLiteral("/saved.dmp")
                : folder.filePath(QString::fromLatin1(c.name).replace(' ', '-') + ".dmp");
        dialog.answers.clear();
        if (c.choice != Choice::Cancel) dialog.answers.push_back(path);
        // An empty list: each Save as DMP downloads (a whole download on show
        // would be saved without one).
        state->clearList();
        logged();

        ASSERT_FALSE(run(c.dmp ? state->onSaveDMP() : state->executeCLIAsync("readfile")).threw());
        QStringList expected{c.dmp ? "getdata" : "readfile"};
        if (c.choice == Choice::UnderARegularFile) {
            const QStringList lines = logged();
            ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
            EXPECT_EQ(lines[0], expected[0]);
            EXPECT_TRUE(
                lines[1].startsWith(QStringLiteral("Error writing ") + path + QStringLiteral(": ")))
                << lines[1].toStdString();
            EXPECT_GT(lines[1].size(), (QStringLiteral("Error writing ") + path + ": ").size());
        } else {
            EXPECT_EQ(logged(), expected);
        }
        EXPECT_EQ(QFile::exists(path), c.choice == Choice::Writable);
        if (c.choice == Choice::Writable) {
            QFile saved(path);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QByteArray bytes = saved.readAll();
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), raw);
        }
        EXPECT_TRUE(dialog.answers.empty()) << "the dialog was not asked";
        expectUsableAfterwards();
    }
}

// ---- The WiFi password ----

// Standard output and error of this process while `body` runs.
std::string capturedOutput(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    ::dup2(::fileno(sink), 1);
    ::dup2(::fileno(sink), 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    std::string out;
    std::rewind(sink);
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
        out.push_back(static_cast<char>(c));
    std::fclose(sink);
    return out;
}

TEST_F(FaultMatrixTest, WifiPasswordNeverShowsInTheLogNorOnTheOutput) {
    connectSimulated();
    const QString secret = QStringLiteral("Zq7s3cret");
    const std::string output = capturedOutput([&] {
        // Plain, with blanks inside, answered with an error, and refused for a line break.
        run(state->addToWifiList(QStringLiteral("home"), secret));
        run(state->addToWifiList(QStringLiteral("camp"),
                                 QStringLiteral("a ") + secret + QStringLiteral(" b")));
        sim->withEmulator(
            [](FirmwareEmulator& e) { e.faults().everyAnswer = AnswerFault::text(kRefusal); });
        run(state->addToWifiList(QStringLiteral("base"), secret));
        run(state->addToWifiList(QStringLiteral("lab"), secret + QStringLiteral("\ngetdata")));
    });
    const Strings sent = sim->commandLog();
    ASSERT_NE(std::find(sent.begin(), sent.end(), "addwifinet home " + secret.toStdString()),
              sent.end());
    const QString log = state->cliLog.join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("addwifinet home ********")));
    EXPECT_TRUE(log.contains(QStringLiteral("addwifinet camp ********")));
    EXPECT_FALSE(log.contains(QStringLiteral("Zq7"))) << log.toStdString();
    EXPECT_EQ(output.find("Zq7"), std::string::npos) << output;
}

// The "Error " form of the echo, after a short write, hides it too.
TEST_F(FaultMatrixTest, WifiPasswordHiddenInTheErrorEcho) {
    test::PtyPeer deaf;
    slavePath = deaf.slavePath();
    fake = std::make_unique<test::FakeUsbPort>(slavePath, kProduct);
    state = std::make_unique<MyHomePageState>(backend, dialog);
    state->quavinPort.replacePort(backend.portByName(fake->path()));
    state->connected = true;
    QString secret;
    while (secret.size() < 256 * 1024) secret += QStringLiteral("Zq7s3cret");

    const std::string output =
        capturedOutput([&] { run(state->addToWifiList(QStringLiteral("home"), secret)); });
    EXPECT_TRUE(state->cliLog.contains(QStringLiteral("Error addwifinet home ********")))
        << state->cliLog.join('|').left(300).toStdString();
    EXPECT_FALSE(state->cliLog.join('\n').contains(QStringLiteral("Zq7")));
    EXPECT_EQ(output.find("Zq7"), std::string::npos) << output.substr(0, 300);
}

// ---- Whole answers only ----

// A download that stalls before its marker: the line says how many bytes
// came, Read Data lists every complete section, Save as DMP writes nothing.
TEST_F(FaultMatrixTest, StalledDownloadIsListedButNeverSaved) {
    const auto memory = sampleTransferBuffer(6, 5, 17);
    const auto whole = decodeSections(memory, LocalDateTime::now().year);
    const std::vector<uint8_t> cut(memory.begin(), memory.end() - 12);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(cut);
    emulator.faults().byCommand["getdata"] = AnswerFault::noMarker();
    connectSimulated(std::move(emulator));
    const QString incomplete = QStringLiteral(
                                   "Incomplete answer to getdata: %1 bytes arrived, then silence "
                                   "without the end marker")
                                   .arg(cut.size());

    state->onReadData();
    ASSERT_TRUE(test::runUntil(
        [&] { return !state->busy && state->sectionList.sections.size() == whole.size() - 1; },
        30s));
    EXPECT_EQ(logged(), (QStringList{"getdata", incomplete}));
    EXPECT_TRUE(std::equal(state->sectionList.sections.begin(), state->sectionList.sections.end(),
                           whole.begin()));

    QTemporaryDir folder;
    const QString path = folder.filePath("stalled.dmp");
    dialog.answers = {path};
    dialog.titles.clear();
    ASSERT_FALSE(run(state->onSaveDMP()).threw());
    EXPECT_EQ(logged(), (QStringList{"getdata", incomplete}));
    EXPECT_TRUE(dialog.titles.isEmpty()) << "the dialog was opened";
    EXPECT_FALSE(QFile::exists(path));
    expectUsableAfterwards();
}

// An instrument that sends a line end after its marker: a text read and an
// integer read both take the answer up to the marker.
TEST_F(FaultMatrixTest, BytesAfterTheMarkerBelongToNoRead) {
    FirmwareEmulator emulator;
    emulator.setName("Grotte-2");
    emulator.setTimeOn(777);
    emulator.faults().everyAnswer = AnswerFault::trailing("\r\n");
    connectSimulated(std::move(emulator));
    EXPECT_EQ(state->deviceName, QStringLiteral("Grotte-2"));
    EXPECT_EQ(state->timeOn, 777);
    sim->withEmulator([](FirmwareEmulator& e) {
        e.setName("Grotte-3");
        e.setTimeOn(778);
        e.faults().everyAnswer = AnswerFault::trailing("QV2");
    });
    ASSERT_FALSE(run(state->getCurrentName()).threw());
    ASSERT_FALSE(run(state->getTimeON()).threw());
    EXPECT_EQ(state->deviceName, QStringLiteral("Grotte-3"));
    EXPECT_EQ(state->timeOn, 778);
    sim->withEmulator([](FirmwareEmulator& e) { e.faults().everyAnswer = {}; });
    expectUsableAfterwards();
}

// ---- Lost and found again ----

// The cable pulled and the instrument plugged in again: the exchange fails,
// the state says the link was lost, the periodic retry finds the new port and
// runs the start-up again; the sections stay listed.
TEST_F(FaultMatrixTest, PortRemovedAndAddedAgainRunsTheStartUpAgain) {
    sim = std::make_unique<PtyInstrument>();
    slavePath = sim->slavePath();
    fake = std::make_unique<test::FakeUsbPort>(slavePath, kProduct);
    StateEnvironment environment;
    environment.retryInterval = 100ms;
    state = std::make_unique<MyHomePageState>(backend, dialog, environment);
    state->startUp();
    ASSERT_TRUE(test::runUntil([&] { return sim->commandLog().size() == 3 && !state->busy; }, 20s));
    ASSERT_TRUE(state->connected);
    state->showSections(sampleSurvey(2, 2, 1),
                        {SectionSource::Kind::File, QStringLiteral("sample")});

    sim->pullCable();
    EXPECT_TRUE(run("getname").threw());
    EXPECT_FALSE(state->connected);
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::Lost);
    fake.reset();
    sim.reset();

    sim = std::make_unique<PtyInstrument>();
    slavePath = sim->slavePath();
    fake = std::make_unique<test::FakeUsbPort>(slavePath, kProduct);
    ASSERT_TRUE(test::runUntil(
        [&] { return state->connected && !state->busy && sim->commandLog().size() == 3; }, 20s));
    EXPECT_EQ(sim->commandLog(), (Strings{"getname", "gettimeon", "gettimesurvey"}));
    EXPECT_EQ(state->linkStatus.problem, LinkProblem::None);
    EXPECT_EQ(state->sectionList.sections.size(), 2u);
    idleHandles = handlesOn(slavePath);
    logMark = state->cliLog.size();
    expectUsableAfterwards();
}

// A user without access to the port: as root, the search runs in a child that
// dropped to an unprivileged user, for whom the pseudo-terminal is closed.
TEST_F(FaultMatrixTest, PermissionDeniedSaysHowToFixIt) {
    connectSimulated();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        LibSerialPortBackend unprivileged;
        test::ScriptedDialog none;
        MyHomePageState other(unprivileged, none);
        auto search = other.initQuavinPort();  // ends without waiting: the open fails
        const std::string report = std::to_string(static_cast<int>(other.linkStatus.problem)) +
                                   " " + describeLinkStatus(other.linkStatus).toStdString();
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(other.connected ? 4 : 0);
    }
    ::close(fds[1]);
    std::string report;
    char chunk[512];
    for (ssize_t got; (got = ::read(fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << report;
    EXPECT_TRUE(
        report.starts_with(std::to_string(static_cast<int>(LinkProblem::PermissionDenied)) + " "))
        << report;
    EXPECT_NE(report.find("dialout"), std::string::npos) << report;
    EXPECT_NE(report.find("udev rule"), std::string::npos) << report;
}

}  // namespace
}  // namespace quavin
