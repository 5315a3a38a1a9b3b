/*
 * Checks InProcessBackend, a serial backend that lists ports by name and hands out port handles. A
 * port added as an instrument is backed by a FakeDevice running a FirmwareEmulator, while a plain
 * port has no device behind it. Tests drive a handle the way the host does: open, flush, write a
 * command, then poll bytes-waiting and read until several quiet polls in a row. Device knobs split
 * answers into chunks with gaps, cut writes short, refuse opens or pull the cable during a
 * download. Backend knobs make listing and lookup fail.
 */
#include "inprocessport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quavin {
namespace {

constexpr const char* kAcm = "/dev/ttyACM0";

// The span points into the text without copying, so the text must outlive it; every call here
// passes a literal.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What the host's poll loop sees: bytes-waiting values (0 for a quiet poll)
// until `quietLimit` quiet polls in a row, reading each announced chunk.
struct Polled {
    std::vector<int> waits;
    std::string bytes;
};

// Any poll with bytes resets the quiet count, so only quietLimit empty polls in a row end the
// loop. A closed port reports a negative count, which also counts as quiet. Each read asks for
// exactly the announced count and keeps only the bytes actually read.
Polled pollUntilQuiet(SerialPort& port, int quietLimit = 5) {
    Polled polled;
    for (int quiet = 0; quiet < quietLimit;) {
        const int waiting = port.inputWaiting();
        polled.waits.push_back(waiting);
        if (waiting <= 0) {
            ++quiet;
            continue;
        }
        quiet = 0;
        std::string chunk(static_cast<std::size_t>(waiting), '\0');
        const int got = port.blockingRead(
            std::span(reinterpret_cast<uint8_t*>(chunk.data()), chunk.size()), 5000);
        polled.bytes += chunk.substr(0, static_cast<std::size_t>(got));
    }
    return polled;
}

class InProcessFixture : public testing::Test {
protected:
    // The device reference is taken from addInstrument, which needs backend already built; members
    // are built in declaration order, and backend is declared first.
    InProcessFixture() : device(backend.addInstrument({kAcm, "Nano RP2040 Connect", "SN42"})) {}

    // Flushing right after open starts each test with no input waiting. EXPECT rather than ASSERT
    // lets a failed open still return the handle.
    std::unique_ptr<SerialPort> openPort() {
        auto port = backend.portByName(kAcm);
        EXPECT_TRUE(port->open());
        port->flush();
        return port;
    }

    InProcessBackend backend;
    FakeDevice& device;
};

TEST(InProcessBackend, ListsPortsInOrderWithTheirUsbStrings) {
    InProcessBackend backend;
    backend.addPort({"/dev/ttyS0", std::nullopt, std::nullopt});
    backend.addInstrument({kAcm, "Nano RP2040 Connect", "SN42"});
    // Ports are listed in the order they were added.
    EXPECT_EQ(backend.listPorts(), (std::vector<std::string>{"/dev/ttyS0", kAcm}));

    const auto serial = backend.portByName("/dev/ttyS0");
    EXPECT_EQ(serial->usbProduct(), std::nullopt);
    EXPECT_EQ(serial->usbSerial(), std::nullopt);
    const auto acm = backend.portByName(kAcm);
    EXPECT_EQ(acm->name(), kAcm);
    EXPECT_EQ(acm->usbProduct(), "Nano RP2040 Connect");
    EXPECT_EQ(acm->usbSerial(), "SN42");
}

TEST(InProcessBackend, ListingAndLookupFailuresRaiseSerialErrors) {
    InProcessBackend backend;
    backend.addPort({"/dev/ttyS0", std::nullopt, std::nullopt});
    // An unknown name throws, a name in lookupFails throws even though it exists, and listingFails
    // makes the whole listing throw.
    EXPECT_THROW(backend.portByName("/dev/ttyUSB9"), SerialError);
    backend.knobs().lookupFails = {"/dev/ttyS0"};
    EXPECT_THROW(backend.portByName("/dev/ttyS0"), SerialError);
    backend.knobs().listingFails = true;
    EXPECT_THROW(backend.listPorts(), SerialError);
}

TEST_F(InProcessFixture, OneExchange) {
    auto port = openPort();
    auto config = port->readConfig();
    config->setFlowControlNone();
    port->applyConfig(*config);
    // Applying the config must reach the device, which then reports flow control off.
    EXPECT_TRUE(device.flowControlNone());

    // The count returned is the number of bytes accepted: 8 for "getname\n".
    EXPECT_EQ(port->blockingWrite(bytesOf("getname\n"), 1000), 8);
    EXPECT_EQ(pollUntilQuiet(*port).bytes, "Quavin-01\r\nQV2Over");
    EXPECT_EQ(device.emulator().commandLog(), std::vector<std::string>{"getname"});
}

TEST_F(InProcessFixture, AnswerArrivesInChunksWithQuietPollsBetween) {
    device.knobs().chunkSize = 4;
    device.knobs().gapPolls = 1;
    device.knobs().silencePolls = 2;
    auto port = openPort();
    port->blockingWrite(bytesOf("eepromwrite 32 255\n"), 1000);  // answers "OK\r\nQV2Over"

    const Polled polled = pollUntilQuiet(*port, 3);
    EXPECT_EQ(polled.bytes, "OK\r\nQV2Over");
    // Two silence polls come before the first byte. The 11-byte answer then arrives as 4, 4 and 3
    // bytes, with one gap poll after each chunk. The three final empty polls end the loop at
    // quietLimit 3.
    EXPECT_EQ(polled.waits, (std::vector<int>{0, 0, 4, 0, 4, 0, 3, 0, 0, 0}));
}

TEST_F(InProcessFixture, SecondOpenIsRefusedWhileThePortIsOpen) {
    auto first = backend.portByName(kAcm);
    auto second = backend.portByName(kAcm);
    ASSERT_TRUE(first->open());
    // Only one open handle per device is allowed: another handle is refused, and so is opening the
    // same handle a second time.
    EXPECT_FALSE(second->open());
    EXPECT_FALSE(first->open());
    EXPECT_TRUE(device.isOpen());

    first->close();
    EXPECT_FALSE(device.isOpen());
    EXPECT_TRUE(second->open());
    second.reset();  // releasing an open handle closes it
    EXPECT_FALSE(device.isOpen());
    // Two opens and two closes: the first handle's close, and the release of the second handle.
    EXPECT_EQ(device.openCount(), 2);
    EXPECT_EQ(device.closeCount(), 2);
}

TEST_F(InProcessFixture, RefusedOpen) {
    device.knobs().refuseOpen = true;
    EXPECT_FALSE(backend.portByName(kAcm)->open());
    // A refused open is not counted as an open.
    EXPECT_EQ(device.openCount(), 0);
}

TEST_F(InProcessFixture, ClosedPortRefusesIo) {
    auto port = backend.portByName(kAcm);
    // An unopened handle reports a negative bytes-waiting count instead of throwing, while writing
    // and reading the config throw.
    EXPECT_LT(port->inputWaiting(), 0);
    EXPECT_THROW(port->blockingWrite(bytesOf("getname\n"), 1000), SerialError);
    EXPECT_THROW(port->readConfig(), SerialError);
}

TEST_F(InProcessFixture, ShortWritesAcceptOnlyPartOfTheBytes) {
    device.knobs().writeAcceptsAtMost = 3;
    auto port = openPort();
    // Only "get" is accepted, so no line end reaches the emulator and nothing is answered.
    EXPECT_EQ(port->blockingWrite(bytesOf("getname\n"), 1000), 3);
    EXPECT_TRUE(pollUntilQuiet(*port).bytes.empty());
    port->close();

    // The clock bytes go through the non-blocking write, with its own knob.
    device.knobs().writeAcceptsAtMost.reset();
    device.knobs().nonblockingWriteAcceptsAtMost = 2;
    port = openPort();
    EXPECT_EQ(port->blockingWrite(bytesOf("syncdatetime\n"), 1000), 13);
    const uint8_t clock[] = {25, 3, 7, 9, 5};
    // Only 2 of the 5 clock bytes are accepted, so the emulator stores no clock.
    EXPECT_EQ(port->nonblockingWrite(clock), 2);
    EXPECT_FALSE(device.emulator().lastClock().has_value());
    // The half line of the first connection was forgotten when the port reopened.
    EXPECT_EQ(device.emulator().commandLog(), std::vector<std::string>{"syncdatetime"});
}

TEST_F(InProcessFixture, FlushDiscardsAnUnreadAnswer) {
    auto port = openPort();
    port->blockingWrite(bytesOf("getname\n"), 1000);
    // Flush drops the unread getname answer, so the next poll sees only the answer to gettimeon.
    port->flush();
    EXPECT_EQ(port->inputWaiting(), 0);
    port->blockingWrite(bytesOf("gettimeon\n"), 1000);
    EXPECT_EQ(pollUntilQuiet(*port).bytes, "5321\r\nQV2Over");
}

TEST_F(InProcessFixture, CablePulledInTheMiddleOfADownload) {
    device.emulator().setSurveyMemory(Bytes(1000, 7));
    device.knobs().chunkSize = 64;
    // The cable is pulled once 100 bytes of the getdata answer have been sent; answers to other
    // commands are not cut.
    device.knobs().pullCable = CablePull{"getdata", 100};
    auto port = openPort();

    // Other commands are unaffected.
    port->blockingWrite(bytesOf("getname\n"), 1000);
    EXPECT_EQ(pollUntilQuiet(*port).bytes, "Quavin-01\r\nQV2Over");

    port->blockingWrite(bytesOf("getdata\n"), 1000);
    std::string received;
    uint8_t buffer[64];
    // The 64-byte buffer matches chunkSize, so an announced chunk always fits. The loop stops at
    // 100 bytes (64 + 36), because the next poll is meant to throw.
    for (int waiting; (waiting = port->inputWaiting()) > 0;) {
        received.append(buffer,
                        buffer + port->blockingRead(
                                     std::span(buffer, static_cast<std::size_t>(waiting)), 5000));
        if (received.size() == 100) break;
    }
    EXPECT_EQ(received, std::string(100, 7));

    try {
        port->inputWaiting();
        FAIL() << "bytes-waiting after a pulled cable must raise";
    } catch (const SerialError& error) {
        // Code 5 with text "Input/output error", the same pair as the system I/O error.
        EXPECT_EQ(error.code(), 5);
        EXPECT_EQ(error.message(), "Input/output error");
    }
    EXPECT_EQ(port->blockingRead(std::span(buffer), 5000), 0);
    EXPECT_THROW(port->blockingWrite(bytesOf("getname\n"), 1000), SerialError);

    port->close();
    EXPECT_FALSE(port->open());
    // After the pull the device is gone: reading gives 0 bytes, writing throws, reopening fails
    // and the port is no longer listed.
    EXPECT_TRUE(backend.listPorts().empty());
}

TEST_F(InProcessFixture, PortWithoutInstrumentNeverAnswers) {
    backend.addPort({"/dev/ttyS0", std::nullopt, std::nullopt});
    auto port = backend.portByName("/dev/ttyS0");
    ASSERT_TRUE(port->open());
    EXPECT_EQ(port->blockingWrite(bytesOf("getname\n"), 1000), 8);
    // A port with no instrument accepts every written byte but never has input waiting.
    EXPECT_EQ(port->inputWaiting(), 0);
}

}  // namespace
}  // namespace quavin
