// The production backend and the port search over a pseudo-terminal that the
// library sees as a USB serial device (run by ctest as root, in a private mount
// namespace, with the modem-control shim preloaded).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakeusbport.h"
#include "libserialportbackend.h"
#include "portsearch.h"
#include "ptypeer.h"

namespace quavin {
namespace {

using namespace std::chrono_literals;
using test::FakeUsbPort;
using test::PtyPeer;

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class LinkE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
    }

    // Waits for input the way an exchange polls, then reads exactly what waits.
    std::string readWaiting(SerialPort& port, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int waiting = 0;
        while ((waiting = port.inputWaiting()) < 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (waiting < 1) return {};
        std::vector<uint8_t> into(static_cast<size_t>(waiting));
        const int n = port.blockingRead(into, 5000);
        return std::string(into.begin(), into.begin() + std::max(n, 0));
    }

    LibSerialPortBackend backend;
};

TEST_F(LinkE2eTest, SearchFindsFirstExactProductAmongFakePorts) {
    PtyPeer peer;
    const FakeUsbPort blank(peer.slavePath(), "Nano RP2040 Connect ");
    const FakeUsbPort first(peer.slavePath(), "Nano RP2040 Connect", "QV-A");
    const FakeUsbPort none(peer.slavePath(), std::nullopt);
    const FakeUsbPort lower(peer.slavePath(), "nano rp2040 connect");
    const FakeUsbPort second(peer.slavePath(), "Nano RP2040 Connect", "QV-B");

    const auto names = backend.listPorts();
    std::string firstListed;
    for (const auto& name : names) {
        if (name == first.path() || name == second.path()) {
            firstListed = name;
            break;
        }
    }
    ASSERT_FALSE(firstListed.empty()) << "the fake instruments are not listed";
    EXPECT_EQ(findInstrumentPort(backend), firstListed);
}

TEST_F(LinkE2eTest, UsbStringsReadAsTheDeviceReportsThem) {
    PtyPeer peer;
    struct Case {
        std::optional<std::string> product;
        std::string serial;
    };
    const std::vector<Case> cases{{"Nano RP2040 Connect", "QV-7"},
                                  {"Nano RP2040 Connect ", "QV-8"},
                                  {std::nullopt, "QV-9"},
                                  {"Gr\xFCn", "QV-10"}};
    for (const auto& c : cases) {
        const FakeUsbPort fake(peer.slavePath(), c.product, c.serial);
        const auto port = backend.portByName(fake.path());
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->name(), fake.path());
        // A product that is not UTF-8 is read as Latin-1.
        const auto expected =
            c.product == "Gr\xFCn" ? std::optional<std::string>("Gr\xC3\xBCn") : c.product;
        EXPECT_EQ(port->usbProduct(), expected) << fake.path();
        EXPECT_EQ(port->usbSerial(), c.serial);
    }
}

TEST_F(LinkE2eTest, StartUpSequenceOpensConfiguresAndClosesAgain) {
    PtyPeer peer;
    const FakeUsbPort fake(peer.slavePath(), "Nano RP2040 Connect");
    const auto port = backend.portByName(fake.path());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->open());
    port->flush();
    const auto config = port->readConfig();
    ASSERT_NE(config, nullptr);
    config->setFlowControlNone();
    port->applyConfig(*config);
    port->close();
    // Closing released the port's lock: the next exchange can open it.
    EXPECT_TRUE(port->open());
    port->close();
}

// The configuration is applied only at start-up, yet survey data holds every
// byte value: the tty must keep flow control off across the later opens, or
// XON and XOFF bytes vanish from a download.
TEST_F(LinkE2eTest, AfterStartUpEveryByteValuePassesUnchanged) {
    PtyPeer peer;
    const FakeUsbPort fake(peer.slavePath(), "Nano RP2040 Connect");
    const auto port = backend.portByName(fake.path());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->open());
    const auto config = port->readConfig();
    config->setFlowControlNone();
    port->applyConfig(*config);
    port->close();

    ASSERT_TRUE(port->open());
    std::string everyByte;
    for (int value = 0; value < 256; ++value) everyByte.push_back(static_cast<char>(value));
    peer.write(everyByte);
    std::string got;
    while (got.size() < everyByte.size()) {
        const std::string chunk = readWaiting(*port, 1s);
        if (chunk.empty()) break;
        got += chunk;
    }
    EXPECT_EQ(got, everyByte);
    EXPECT_EQ(port->blockingWrite(bytesOf(everyByte), 1000), 256);
    EXPECT_EQ(peer.read(256), everyByte);
    port->close();
}

// After a failed open the start-up still reads and applies a configuration:
// on a port that is not open the library fails without an OS error code, so
// these return quietly instead of raising.
TEST_F(LinkE2eTest, CallsOnPortThatIsNotOpenReturnNegativeWithoutRaising) {
    PtyPeer peer;
    const FakeUsbPort fake(peer.slavePath(), "Nano RP2040 Connect");
    const auto port = backend.portByName(fake.path());
    ASSERT_NE(port, nullptr);
    const auto config = port->readConfig();
    ASSERT_NE(config, nullptr);
    config->setFlowControlNone();
    port->applyConfig(*config);
    std::vector<uint8_t> into(4);
    EXPECT_LT(port->inputWaiting(), 0);
    EXPECT_LT(port->blockingWrite(bytesOf("getname\n"), 100), 0);
    EXPECT_LT(port->nonblockingWrite(bytesOf("x")), 0);
    EXPECT_LT(port->blockingRead(into, 100), 0);
}

TEST_F(LinkE2eTest, CommandArrivesAndSplitMarkerComesInTwoReads) {
    PtyPeer peer;
    const FakeUsbPort fake(peer.slavePath(), "Nano RP2040 Connect");
    const auto port = backend.portByName(fake.path());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->open());
    port->flush();

    EXPECT_EQ(port->blockingWrite(bytesOf("getname\n"), 1000), 8);
    EXPECT_EQ(peer.read(8), "getname\n");

    EXPECT_EQ(port->nonblockingWrite(bytesOf("\x19\x03\x07\x09\x05")), 5);
    EXPECT_EQ(peer.read(5), "\x19\x03\x07\x09\x05");

    peer.write("Cave One\r\nQV2");
    EXPECT_EQ(readWaiting(*port), "Cave One\r\nQV2");
    EXPECT_EQ(port->inputWaiting(), 0);
    peer.write("Over");
    EXPECT_EQ(readWaiting(*port), "Over");
    port->close();
}

TEST_F(LinkE2eTest, PulledCableRaisesIoErrorAndPortCannotReopen) {
    auto peer = std::make_unique<PtyPeer>();
    const FakeUsbPort fake(peer->slavePath(), "Nano RP2040 Connect");
    const auto port = backend.portByName(fake.path());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->open());
    peer->write("partial answer");
    EXPECT_EQ(readWaiting(*port), "partial answer");

    peer->pullCable();
    const auto expectIoError = [](auto&& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no error raised";
        } catch (const SerialError& error) {
            EXPECT_EQ(error.code(), EIO) << what;
            EXPECT_FALSE(error.message().empty()) << what;
        }
    };
    expectIoError([&] { port->inputWaiting(); }, "bytes waiting");
    expectIoError([&] { port->blockingWrite(bytesOf("getname\n"), 1000); }, "blocking write");
    port->close();
    // The pseudo-terminal is gone with its master, as a device node with its cable.
    EXPECT_FALSE(port->open());
}

}  // namespace
}  // namespace quavin
