// The terminal port behind --port for a pseudo-terminal: the SerialPort
// contract over plain POSIX calls, with the errors libserialport gives.
#include "terminalport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <span>
#include <string>

namespace quavin {
namespace {

// The far end of a pseudo-terminal; the port opens its slave path.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        std::array<char, 128> name{};
        ::ptsname_r(master_, name.data(), name.size());
        path_ = name.data();
    }
    ~PseudoTerminal() { ::close(master_); }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

private:
    int master_ = -1;
    std::string path_;
};

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(TerminalPort, TalksRawBothWaysAndHoldsThePortExclusively) {
    PseudoTerminal far;
    ASSERT_TRUE(isCharacterDevice(far.path()));
    const auto port = makeTerminalPort(far.path());
    ASSERT_TRUE(port->open());
    EXPECT_GE(port->readableHandle(), 0);

    EXPECT_EQ(port->blockingWrite(bytes("getname\n"), 1000), 8);
    std::array<char, 16> line{};
    EXPECT_EQ(::read(far.master(), line.data(), line.size()), 8);
    EXPECT_EQ(std::string(line.data(), 8), "getname\n");

    // Raw: a carriage return and the XON/XOFF bytes arrive as they were sent.
    const std::string answer("A\r\n\x11\x13QV2Over", 12);
    ASSERT_EQ(::write(far.master(), answer.data(), answer.size()), 12);
    // Until the terminal has passed them on (a loaded machine takes its time).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port->inputWaiting() < 12 && std::chrono::steady_clock::now() < until) ::usleep(1000);
    EXPECT_EQ(port->inputWaiting(), 12);
    std::array<uint8_t, 12> got{};
    EXPECT_EQ(port->blockingRead(got, 1000), 12);
    EXPECT_EQ(std::string(got.begin(), got.end()), answer);

    const auto second = makeTerminalPort(far.path());
    EXPECT_FALSE(second->open());
    EXPECT_EQ(second->openFailure().code(), EBUSY);
    port->close();
    EXPECT_TRUE(second->open()) << "closing releases the port";
}

TEST(TerminalPort, OpenFailuresCarryTheSystemsReason) {
    struct Case {
        const char* path;
        int code;
    } cases[] = {
        {"/dev/null", ENOTTY},            // a character device, not a terminal
        {"/nonexistent/ttyQV0", ENOENT},  // gone
    };
    for (const auto& c : cases) {
        const auto port = makeTerminalPort(c.path);
        EXPECT_FALSE(port->open()) << c.path;
        EXPECT_EQ(port->openFailure().code(), c.code) << c.path;
        EXPECT_FALSE(port->openFailure().message().empty());
    }
    EXPECT_FALSE(isCharacterDevice("/nonexistent/ttyQV0"));
}

// A far end that goes away: bytes-waiting raises EIO, as over libserialport.
TEST(TerminalPort, AFarEndThatGoesAwayRaisesAnIoError) {
    auto far = std::make_unique<PseudoTerminal>();
    const auto port = makeTerminalPort(far->path());
    ASSERT_TRUE(port->open());
    far.reset();
    try {
        port->inputWaiting();
        std::array<uint8_t, 4> none{};
        EXPECT_EQ(port->blockingRead(none, 100), 0);
        port->blockingWrite(bytes("x\n"), 100);
        ADD_FAILURE() << "no error after the far end went";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.code(), EIO);
    }
}

}  // namespace
}  // namespace quavin
