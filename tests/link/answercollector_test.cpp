#include "answercollector.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <string>

#include "taskrunner.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;

// The parts of a port that answer collection never looks at.
class CollectingPort : public SerialPort {
public:
    std::optional<std::string> usbProduct() override { return std::nullopt; }
    std::optional<std::string> usbSerial() override { return std::nullopt; }
    bool open() override { return true; }
    void flush() override {}
    std::unique_ptr<SerialConfig> readConfig() override { return nullptr; }
    void applyConfig(SerialConfig&) override {}
    void close() override {}
};

// A port that hands out scripted chunks, one per poll; an empty chunk is a
// poll with nothing waiting.
class ScriptedPort : public CollectingPort {
public:
    explicit ScriptedPort(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
    int polls = 0;

    std::string name() const override { return "scripted"; }
    int inputWaiting() override {
        ++polls;
        if (chunks_.empty()) return 0;
        if (chunks_.front().empty()) {
            chunks_.pop_front();
            return 0;
        }
        return static_cast<int>(chunks_.front().size());
    }
    int blockingWrite(std::span<const uint8_t> b, unsigned) override {
        return static_cast<int>(b.size());
    }
    int nonblockingWrite(std::span<const uint8_t> b) override { return static_cast<int>(b.size()); }
    int blockingRead(std::span<uint8_t> into, unsigned) override {
        std::string chunk = chunks_.front();
        chunks_.pop_front();
        std::copy(chunk.begin(), chunk.end(), into.begin());
        return static_cast<int>(chunk.size());
    }

private:
    std::deque<std::string> chunks_;
};

std::string collect(std::deque<std::string> chunks, CollectTiming timing = {1ms, 100, 5000}) {
    ScriptedPort port(std::move(chunks));
    std::vector<uint8_t> buffer{9, 9, 9};  // a previous answer: emptied first
    AnswerEnd end = AnswerEnd::Silence;
    auto outcome = test::runTask(collectAnswer(port, buffer, timing), end, 10s);
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.threw());
    EXPECT_EQ(end, AnswerEnd::Marker);
    return {buffer.begin(), buffer.end()};
}

TEST(CollectAnswer, EndsAtTheMarkerWhereverItFalls) {
    struct Case {
        const char* what;
        std::deque<std::string> chunks;
        std::string answer;
    } cases[] = {
        {"one chunk", {"42\r\nQV2Over"}, "42\r\n"},
        {"marker split over two reads", {"42\r\nQV2", "", "Over"}, "42\r\n"},
        {"marker alone", {"QV2Over"}, ""},
        // The answer ends at the marker: what follows it goes, never other bytes.
        {"bytes after the marker go", {"ab", "QV2Overxyz"}, "ab"},
        {"a line end after the marker", {"42\r\nQV2Over\r\n"}, "42\r\n"},
        {"marker split, then more", {"42QV", "2Over\r\nnext"}, "42"},
        {"marker split byte by byte", {"x", "Q", "V", "2", "O", "v", "e", "r"}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(collect(c.chunks), c.answer) << c.what;
}

TEST(CollectAnswer, GivesUpAfterAHundredEmptyPollsKeepingWhatCame) {
    ScriptedPort port({"partial"});
    std::vector<uint8_t> buffer;
    AnswerEnd end = AnswerEnd::Marker;
    auto outcome = test::runTask(collectAnswer(port, buffer, {1ms, 100, 5000}), end, 10s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(end, AnswerEnd::Silence);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "partial");
    // One poll found the chunk, then a hundred empty polls; no poll after the last wait.
    EXPECT_EQ(port.polls, 1 + 1 + 100);
}

// A port over a pipe: its read end is the handle the collection waits on, so
// the wake-on-readable path runs without a serial device or root.
class PipePort : public CollectingPort {
public:
    PipePort() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~PipePort() override {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    void send(const std::string& bytes) {
        [[maybe_unused]] const auto n = ::write(fds_[1], bytes.data(), bytes.size());
    }
    bool valid() const { return fds_[0] >= 0; }

    std::string name() const override { return "pipe"; }
    int inputWaiting() override {
        int waiting = 0;
        return ::ioctl(fds_[0], FIONREAD, &waiting) == 0 ? waiting : -1;
    }
    int blockingWrite(std::span<const uint8_t> b, unsigned) override {
        return static_cast<int>(b.size());
    }
    int nonblockingWrite(std::span<const uint8_t> b) override { return static_cast<int>(b.size()); }
    int blockingRead(std::span<uint8_t> into, unsigned) override {
        return static_cast<int>(::read(fds_[0], into.data(), into.size()));
    }
    int readableHandle() override { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
};

// With a whole second between polls, only waking on a readable handle can
// collect an answer that arrives in two parts within a fraction of that.
TEST(CollectAnswerOnAHandle, WakesAsSoonAsBytesArrive) {
    PipePort port;
    ASSERT_TRUE(port.valid());
    port.send("4");
    QTimer::singleShot(30, [&] { port.send("2\r\nQV2"); });
    QTimer::singleShot(60, [&] { port.send("Over"); });
    std::vector<uint8_t> buffer;
    AnswerEnd end = AnswerEnd::Silence;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::runTask(collectAnswer(port, buffer, {1000ms, 100, 5000}), end, 10s).finished);
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(end, AnswerEnd::Marker);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "42\r\n");
}

// Cancel ends a collection that waits on its handle before cancel() returns,
// and later cancels end the next collection at once.
TEST(CollectAnswerOnAHandle, CancelEndsTheWaitAtOnce) {
    PipePort port;
    ASSERT_TRUE(port.valid());
    port.send("partial");
    auto cancel = std::make_shared<CollectCancel>();
    std::vector<uint8_t> buffer;
    AnswerEnd end = AnswerEnd::Marker;
    bool ended = false;
    bool endedInsideCancel = false;
    QTimer::singleShot(30, [&] {
        cancel->cancel();
        endedInsideCancel = ended;
    });
    const CollectTiming slow{1000ms, 100, 5000};
    const CollectHooks hooks{cancel, {}};
    auto collecting = [&]() -> QCoro::Task<> {
        end = co_await collectAnswer(port, buffer, slow, hooks);
        ended = true;
    };
    ASSERT_TRUE(test::runTask(collecting(), 10s).finished);
    EXPECT_TRUE(endedInsideCancel);
    EXPECT_EQ(end, AnswerEnd::Cancelled);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "partial");
    AnswerEnd again = AnswerEnd::Marker;
    ASSERT_TRUE(test::runTask(collectAnswer(port, buffer, {}, hooks), again, 1s).finished);
    EXPECT_EQ(again, AnswerEnd::Cancelled);
}

TEST(EndOfAnswerArrived, LooksOnlyAtTheNewBytesAndTheSixBefore) {
    const std::string s = "QV2Over and more";
    const std::vector<uint8_t> buffer(s.begin(), s.end());
    EXPECT_TRUE(endOfAnswerArrived(buffer, 0));
    EXPECT_TRUE(endOfAnswerArrived(buffer, 6));
    EXPECT_FALSE(endOfAnswerArrived(buffer, 7));
    EXPECT_EQ(findEndOfAnswer(buffer, 0), 0u);
    const std::string later = "abcQV2Overxyz";
    EXPECT_EQ(findEndOfAnswer({reinterpret_cast<const uint8_t*>(later.data()), later.size()}, 5),
              3u);
}

}  // namespace
}  // namespace quavin
