/*
 * Tests drive a PtyInstrument through its slave pseudo-terminal path, using a Host that opens that
 * path with plain POSIX calls, just as a program on the other end of the cable would. Each test
 * writes command lines, collects the reply up to the "QV2Over" marker and compares it byte for
 * byte. The instrument's own state is then checked through its accessors: the command log, or the
 * emulator's clock read inside withEmulator. Knobs change how the reply is cut into chunks and
 * paced, and pullCable makes the host's calls fail.
 */
#include "ptyinstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace quavin {
namespace {

// The host side, with nothing but POSIX calls.
class Host {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal; a
    // failed open leaves fd_ at -1, which isOpen reports and the destructor skips.
    explicit Host(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Host() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    ssize_t write(std::string_view bytes) { return ::write(fd_, bytes.data(), bytes.size()); }

    // Everything up to and including the marker; what came before a 5 s silence otherwise.
    std::string answer() {
        std::string got;
        // The marker is searched in everything gathered so far, so a marker split across two reads
        // is still found.
        while (got.find("QV2Over") == std::string::npos) {
            pollfd watched{fd_, POLLIN, 0};
            // A poll timeout (0) or error (-1) ends the wait and returns the partial text, so a
            // silent instrument fails the comparison instead of hanging the test.
            if (::poll(&watched, 1, 5000) <= 0) break;
            char buffer[256];
            // Reads take at most 256 bytes, so the 20000-byte download arrives over many passes of
            // the loop.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    int fd() const { return fd_; }

private:
    int fd_;
};

TEST(PtyInstrument, AnswersACommandWrittenToItsSlavePath) {
    PtyInstrument instrument;
    Host host(instrument.slavePath());
    ASSERT_TRUE(host.isOpen());
    // write returns the byte count accepted, and "getname\n" is 8 bytes.
    ASSERT_EQ(host.write("getname\n"), 8);
    EXPECT_EQ(host.answer(), "Quavin-01\r\nQV2Over");
    EXPECT_EQ(instrument.commandLog(), std::vector<std::string>{"getname"});
}

TEST(PtyInstrument, ChunkedDownloadArrivesWhole) {
    FirmwareEmulator emulator;
    Bytes memory(20000);
    // Truncating i * 7 to a byte steps through every value from 0 to 255, because 7 is odd; i = 38
    // gives 266, which is 10, a line feed. The download therefore carries bytes that a terminal
    // line discipline would alter.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7);
    emulator.setSurveyMemory(memory);
    PtyInstrument instrument(std::move(emulator),
                             {.chunkSize = 64, .chunkDelay = {}, .pullCable = {}});
    Host host(instrument.slavePath());
    host.write("getdata\n");
    EXPECT_EQ(host.answer(), std::string(memory.begin(), memory.end()) + "QV2Over");

    // Knobs change between commands on the same open terminal; 3-byte chunks with 2 ms gaps still
    // give the whole answer.
    instrument.setKnobs(
        {.chunkSize = 3, .chunkDelay = std::chrono::milliseconds(2), .pullCable = {}});
    host.write("gettimeon\n");
    EXPECT_EQ(host.answer(), "5321\r\nQV2Over");
}

TEST(PtyInstrument, ClockBytesPassUntranslated) {
    PtyInstrument instrument;
    Host host(instrument.slavePath());
    // Month 10 and minute 13 are a line feed and a carriage return on the wire.
    host.write(std::string("syncdatetime\n") + std::string{25, 10, 7, 9, 13} + "gettimeon\n");
    // The reply is only gettimeon's answer, so syncdatetime and its five clock bytes sent nothing
    // back.
    EXPECT_EQ(host.answer(), "5321\r\nQV2Over");
    const auto clock = instrument.withEmulator([](FirmwareEmulator& e) { return e.lastClock(); });
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(*clock, (std::array<uint8_t, 5>{25, 10, 7, 9, 13}));
}

TEST(PtyInstrument, PulledCableFailsTheHostWithEio) {
    PtyInstrument instrument;
    Host host(instrument.slavePath());
    host.write("getname\n");
    ASSERT_EQ(host.answer(), "Quavin-01\r\nQV2Over");

    instrument.pullCable();
    int waiting = 0;
    errno = 0;
    // errno is cleared before each call, so the EIO checked afterwards can only come from that
    // call.
    EXPECT_EQ(::ioctl(host.fd(), FIONREAD, &waiting), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(host.write("getname\n"), -1);
    EXPECT_EQ(errno, EIO);
}

}  // namespace
}  // namespace quavin
