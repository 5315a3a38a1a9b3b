// Answer collection over the real link: a pseudo-terminal seen by libserialport
// as the instrument's USB port, with this test writing the instrument's side.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answercollector.h"
#include "fakeusbport.h"
#include "libserialportbackend.h"
#include "ptypeer.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

class CollectorE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
        peer = std::make_unique<test::PtyPeer>();
        fake = std::make_unique<test::FakeUsbPort>(peer->slavePath(), "Nano RP2040 Connect");
        port = backend.portByName(fake->path());
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->open());
        port->flush();
        // As at start-up: without this the tty's software flow control would
        // swallow the XON and XOFF bytes of a binary answer.
        const auto config = port->readConfig();
        config->setFlowControlNone();
        port->applyConfig(*config);
    }

    // The instrument's side writes `chunks` one after another, `gap` apart.
    void serve(std::vector<std::string> chunks, std::chrono::milliseconds gap, bool pull = false) {
        instrument = std::jthread([this, chunks = std::move(chunks), gap, pull] {
            for (const auto& chunk : chunks) {
                peer->write(chunk);
                std::this_thread::sleep_for(gap);
            }
            if (pull) peer->pullCable();
        });
    }

    test::TaskOutcome collect() { return test::runTask(collectAnswer(*port, buffer), end, 60s); }

    std::string received() const { return std::string(buffer.begin(), buffer.end()); }

    LibSerialPortBackend backend;
    std::unique_ptr<test::PtyPeer> peer;
    std::unique_ptr<test::FakeUsbPort> fake;
    std::unique_ptr<SerialPort> port;
    std::vector<uint8_t> buffer;
    AnswerEnd end = AnswerEnd::Silence;
    std::jthread instrument;  // declared last: joined before the port and the peer go
};

TEST_F(CollectorE2eTest, MarkerSplitOverTwoWritesEndsTheAnswer) {
    serve({"Cave One\r\nQV2", "Over"}, 100ms);
    const auto outcome = collect();
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.threw());
    EXPECT_EQ(received(), "Cave One\r\n");
    EXPECT_EQ(end, AnswerEnd::Marker);
}

// The collection wakes when bytes arrive, not at the next 20 ms tick: a
// hundred small chunks 1 ms apart take about 0.1 s, not a hundred ticks, and
// a slow trickle whose gaps are shorter than a wait never counts as silence.
TEST_F(CollectorE2eTest, WakesAsBytesArriveAndCountsOnlyWholeSilentWaits) {
    std::vector<std::string> chunks(100, "ab");
    chunks.back() += "QV2Over";
    serve(std::move(chunks), 1ms);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = collect();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.threw());
    EXPECT_EQ(buffer.size(), 200u);
    EXPECT_LT(took, 1500ms) << "the collection slept through arrivals";

    serve({"one", "two", "three", "QV2Over"}, 15ms);
    ASSERT_FALSE(test::runTask(collectAnswer(*port, buffer, {20ms, 2, 5000}), end, 10s).threw());
    EXPECT_EQ(received(), "onetwothree");
    EXPECT_EQ(end, AnswerEnd::Marker);
}

// Silence still ends an answer after the whole limit, with what came kept.
TEST_F(CollectorE2eTest, SilenceEndsTheAnswerAfterTheWholeLimit) {
    serve({"partial"}, 0ms);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(test::runTask(collectAnswer(*port, buffer, {20ms, 10, 5000}), end, 10s).threw());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(received(), "partial");
    EXPECT_EQ(end, AnswerEnd::Silence);
}

TEST_F(CollectorE2eTest, OneMebibyteAnswerArrivesWholeInChunks) {
    // Every byte value but in an order that never spells the marker.
    std::string payload(1 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < payload.size(); at += 4096) chunks.push_back(payload.substr(at, 4096));
    chunks.back() += "QV2Over";
    serve(std::move(chunks), 0ms);
    const auto outcome = collect();
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.threw());
    EXPECT_TRUE(received() == payload) << "got " << buffer.size() << " bytes";
}

// A cut download is an I/O error, not two seconds of silence taken for the end.
TEST_F(CollectorE2eTest, CablePulledMidAnswerRaisesIoError) {
    const std::string sent =
        "\x05\x19\x03\x07"
        "ABC";
    serve({sent}, 300ms, /*pull=*/true);
    const auto outcome = collect();
    ASSERT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.threw());
    try {
        std::rethrow_exception(outcome.error);
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), EIO);
    }
    EXPECT_EQ(sent.substr(0, buffer.size()), received());
}

}  // namespace
}  // namespace quavin
