// The instrument client and the instrument's settings on their own, as the
// quavin tool uses them: no window state anywhere. What they return and
// report is all a caller gets.
#include <gtest/gtest.h>

#include <QStringList>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "exchangeerror.h"
#include "inprocessport.h"
#include "instrumentclient.h"
#include "instrumentsettings.h"
#include "portsearch.h"
#include "samplesurvey.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

class InstrumentClientTest : public ::testing::Test {
protected:
    InProcessBackend backend;
    FakeDevice* device =
        &backend.addInstrument({"/dev/ttyACM0", std::string(kInstrumentProduct), "SN-0042"});
    InstrumentClient client{backend, CollectTiming{.pollInterval = 2ms}};
    QStringList log;
    std::vector<bool> busy;

    void SetUp() override {
        QObject::connect(&client, &InstrumentClient::logged,
                         [this](const QString& line) { log.append(line); });
        QObject::connect(&client, &InstrumentClient::busyChanged,
                         [this](bool running) { busy.push_back(running); });
    }

    InstrumentFound find() {
        std::optional<InstrumentFound> found;
        EXPECT_TRUE(test::runTask(client.findInstrument(), found).finished);
        return found.value_or(InstrumentFound{});
    }

    template <typename T>
    std::optional<T> read(QCoro::Task<T> task) {
        T value{};
        const test::TaskOutcome outcome = test::runTask(std::move(task), value);
        EXPECT_TRUE(outcome.finished);
        if (outcome.threw()) return std::nullopt;
        return value;
    }
};

TEST_F(InstrumentClientTest, FindsTheInstrumentAndReadsValuesWithTheirLogLines) {
    const InstrumentFound found = find();
    EXPECT_EQ(found.address, "/dev/ttyACM0");
    EXPECT_TRUE(found.connected);
    EXPECT_EQ(found.status.problem, LinkProblem::None);

    device->emulator().faults().byCommand["getclickthreshold"].body = "25\r\n";
    EXPECT_EQ(read(client.readInteger(QStringLiteral("getclickthreshold"))), 25);
    EXPECT_EQ(log, (QStringList{"getclickthreshold", "25\r\n"}));
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(client.busy());
    EXPECT_FALSE(device->isOpen()) << "every exchange closes its port";
}

// An answer that does not parse is named in the log and thrown; the caller
// keeps what it had.
TEST_F(InstrumentClientTest, AnAnswerThatDoesNotParseIsLoggedAndThrown) {
    find();
    device->emulator().faults().byCommand["gettimeon"].body = "soon\r\n";
    EXPECT_EQ(read(client.readInteger(QStringLiteral("gettimeon"))), std::nullopt);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("Unexpected answer to gettimeon: \"soon"))
        << log.last().toStdString();
    EXPECT_FALSE(client.busy());
}

// A download returns its bytes, reports them as collected and says when it
// started and ended, so that a caller without any window can follow it.
TEST_F(InstrumentClientTest, ADownloadReturnsItsBytesAndReportsItsProgress) {
    find();
    const auto memory = sampleTransferBuffer(40, 12, 3);
    device->emulator().setSurveyMemory(memory);
    int started = 0;
    std::vector<uint8_t> collected;
    std::vector<bool> progressing;
    QObject::connect(&client, &InstrumentClient::downloadStarted, [&] { ++started; });
    QObject::connect(&client, &InstrumentClient::answerCollected,
                     [&](const std::vector<uint8_t>& bytes) { collected = bytes; });
    QObject::connect(
        &client, &InstrumentClient::transferProgressed,
        [&](std::optional<TransferProgress> p) { progressing.push_back(p.has_value()); });
    Answer answer;
    ASSERT_FALSE(test::runTask(client.exchange(QStringLiteral("getdata")), answer).threw());
    EXPECT_EQ(answer.bytes, memory);
    EXPECT_EQ(collected, memory);
    EXPECT_EQ(started, 1);
    ASSERT_GE(progressing.size(), 2u);
    EXPECT_TRUE(progressing.front());
    EXPECT_FALSE(progressing.back()) << "the progress ends with the download";
}

// A port that will not open: one log line, busy cleared, the reason
// reported, PortOpenError thrown.
TEST_F(InstrumentClientTest, APortThatWillNotOpenSaysWhy) {
    find();
    std::optional<LinkStatus> failed;
    QObject::connect(&client, &InstrumentClient::portFailed,
                     [&](const LinkStatus& why) { failed = why; });
    device->knobs().refuseOpen = true;
    device->knobs().refuseOpenWith = EACCES;
    Answer answer;
    const test::TaskOutcome outcome =
        test::runTask(client.exchange(QStringLiteral("getname")), answer);
    ASSERT_TRUE(outcome.threw());
    EXPECT_THROW(std::rethrow_exception(outcome.error), PortOpenError);
    EXPECT_EQ(log, QStringList{"Error Opening Port"});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->problem, LinkProblem::PermissionDenied);
    EXPECT_FALSE(client.busy());
}

// The instrument's settings over the client: a write the instrument does not
// take is said as such, and the value is what the instrument reports.
TEST_F(InstrumentClientTest, SettingsSayWhatTheInstrumentTook) {
    find();
    InstrumentSettings settings(client);
    const InstrumentSetting& slider = instrumentSetting(SettingId::SliderButton);
    struct Case {
        const char* reported;
        int64_t value;
        bool taken;
        const char* text;
    } cases[] = {
        {"40\r\n", 40, true, "Slider Button set to MID"},
        {"33\r\n", 33, false, "Slider Button is still 33: the Quavin did not take MID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        device->emulator().faults().byCommand["getclickthreshold"].body = c.reported;
        ASSERT_FALSE(test::runTask(settings.sendWrite(slider, 40)).threw());
        SettingOutcome outcome;
        ASSERT_FALSE(test::runTask(settings.readBack(slider, 40), outcome).threw());
        EXPECT_EQ(outcome.taken, c.taken);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(settings.values().clickThreshold, c.value);
    }
}

}  // namespace
}  // namespace quavin
