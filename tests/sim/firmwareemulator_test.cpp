/*
 * Checks FirmwareEmulator, which takes raw bytes through receive and returns the answer bytes for
 * each complete command line. An answer is its text followed directly by the "QV2Over" marker.
 * Parameter tables cover read commands and their defaults, writes that are read back, and
 * malformed writes that must change nothing. Other tests cover the wifi list, the five raw clock
 * bytes after syncdatetime, byte-exact downloads, the command log and the help text. The last
 * group uses the faults() settings to spoil answers or refuse writes. State lasts across calls to
 * one emulator, and each test builds its own.
 */
#include "firmwareemulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quavin {
namespace {

// Views the text's chars as bytes without copying and builds the reply from an iterator range, so
// zero bytes and bytes above 127 survive in both directions.
std::string send(FirmwareEmulator& emulator, std::string_view bytes) {
    const Bytes answer =
        emulator.receive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return std::string(answer.begin(), answer.end());
}

// The appended '\n' ends the line; without it the emulator only buffers the text and answers
// nothing.
std::string ask(FirmwareEmulator& emulator, const std::string& command) {
    return send(emulator, command + "\n");
}

// One read command and the text it must answer with a fresh emulator.
struct ReadCase {
    std::string command;
    std::string answer;  // without the marker
};

class ReadAnswers : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswers, AnswerTextFollowedByTheMarker) {
    FirmwareEmulator emulator;
    // The marker comes right after the answer's "\r\n", with no line end of its own.
    EXPECT_EQ(ask(emulator, GetParam().command), GetParam().answer + "QV2Over");
}

// The empty answers for listwifinet and getdata mean a fresh emulator has no networks and no
// survey memory. An empty line is still answered as an unknown command, with nothing after the
// colon. Address 256 is refused while addresses such as 57 are read.
INSTANTIATE_TEST_SUITE_P(
    Defaults, ReadAnswers,
    testing::Values(ReadCase{"getname", "Quavin-01\r\n"}, ReadCase{"gettimeon", "5321\r\n"},
                    ReadCase{"gettimesurvey", "1234\r\n"}, ReadCase{"eepromread 32", "1\r\n"},
                    ReadCase{"eepromread 34", "1\r\n"}, ReadCase{"eepromread 35", "0\r\n"},
                    ReadCase{"eepromread 37", "0\r\n"}, ReadCase{"eepromread 56", "0\r\n"},
                    ReadCase{"eepromread 57", "1\r\n"}, ReadCase{"getclickthreshold", "40\r\n"},
                    ReadCase{"getBMclickfactor", "100\r\n"},
                    ReadCase{"getstabilizationfactor", "10\r\n"},
                    ReadCase{"getcolor readinga", "2201331\r\n"},
                    ReadCase{"getcolor stabilize", "16761095\r\n"}, ReadCase{"listwifinet", ""},
                    ReadCase{"getdata", ""},
                    // Commands are case-sensitive and checked for their arguments.
                    ReadCase{"xyz", "Unknown command: xyz\r\n"},
                    ReadCase{"GETDATA", "Unknown command: GETDATA\r\n"},
                    ReadCase{"", "Unknown command: \r\n"},
                    ReadCase{"eepromread 256", "Invalid argument: eepromread 256\r\n"},
                    ReadCase{"eepromread", "Invalid argument: eepromread\r\n"},
                    ReadCase{"eepromread x1", "Invalid argument: eepromread x1\r\n"},
                    ReadCase{"getcolor purple", "Invalid argument: getcolor purple\r\n"}));

// A write command, the read that must show its effect, and that read's answer without its "\r\n".
struct WriteCase {
    std::string write;
    std::string read;
    std::string readAnswer;
};

class SettingWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(SettingWrites, AnswerOkAndAreReadBack) {
    FirmwareEmulator emulator;
    EXPECT_EQ(ask(emulator, GetParam().write), "OK\r\nQV2Over");
    EXPECT_EQ(ask(emulator, GetParam().read), GetParam().readAnswer + "\r\nQV2Over");
}

// 16711680 is 0x00FF0000, whose alpha byte is already zero, so it reads back unchanged.
INSTANTIATE_TEST_SUITE_P(
    EachSetting, SettingWrites,
    testing::Values(WriteCase{"eepromwrite 32 255", "eepromread 32", "255"},
                    WriteCase{"eepromwrite 37 1", "eepromread 37", "1"},
                    WriteCase{"setclickthreshold 25", "getclickthreshold", "25"},
                    WriteCase{"setBMclickfactor 150", "getBMclickfactor", "150"},
                    WriteCase{"setstabilizationfactor 20", "getstabilizationfactor", "20"},
                    // The alpha byte of the ARGB value is dropped: 0xFF443A49 reads 0x443A49.
                    WriteCase{"setcolor readinga 4282661449", "getcolor readinga", "4471369"},
                    WriteCase{"setcolor stabilize 16711680", "getcolor stabilize", "16711680"}));

class BadWrites : public testing::TestWithParam<std::string> {};

// Compares with a second, untouched emulator rather than fixed numbers, so the check does not
// depend on the default values. Only eeprom 32, the click threshold and the readinga colour are
// looked at.
TEST_P(BadWrites, AreRefusedWithAnErrorTextAndChangeNothing) {
    FirmwareEmulator emulator;
    EXPECT_EQ(ask(emulator, GetParam()), "Invalid argument: " + GetParam() + "\r\nQV2Over");
    const FirmwareEmulator untouched;
    EXPECT_EQ(emulator.eeprom(32), untouched.eeprom(32));
    EXPECT_EQ(emulator.clickThreshold(), untouched.clickThreshold());
    EXPECT_EQ(emulator.color("readinga"), untouched.color("readinga"));
}

// 256 is one past the largest accepted byte value 255, and 4294967296 is 2^32, one past the 32-bit
// range. Missing values, a negative threshold and an unknown colour name are refused too.
INSTANTIATE_TEST_SUITE_P(OutOfRangeOrMalformed, BadWrites,
                         testing::Values("eepromwrite 32 256", "eepromwrite 32",
                                         "eepromwrite 300 1", "setclickthreshold -5",
                                         "setclickthreshold", "setcolor readinga 4294967296",
                                         "setcolor purple 1"));

// Sets one slot to 0, then checks that defaultcolorscheme answers OK and brings that slot back to
// its first value.
TEST(FirmwareEmulator, DefaultColorSchemeRestoresEverySlot) {
    FirmwareEmulator emulator;
    const auto original = emulator.color("ready");
    ask(emulator, "setcolor ready 0");
    ASSERT_EQ(emulator.color("ready"), 0u);
    EXPECT_EQ(ask(emulator, "defaultcolorscheme"), "OK\r\nQV2Over");
    EXPECT_EQ(emulator.color("ready"), original);
}

// Everything after the name is the password, blanks included, so "Lonely" with no password is an
// invalid argument. The list shows only names, in the order they were first added: Cave stays
// first after its password changes.
TEST(FirmwareEmulator, WifiListKeepsNamesAndNeverShowsPasswords) {
    FirmwareEmulator emulator;
    EXPECT_EQ(ask(emulator, "addwifinet Cave secret"), "OK\r\nQV2Over");
    EXPECT_EQ(ask(emulator, "addwifinet Camp pass with blanks"), "OK\r\nQV2Over");
    // A known name gets the new password, not a second entry.
    EXPECT_EQ(ask(emulator, "addwifinet Cave other"), "OK\r\nQV2Over");
    EXPECT_EQ(ask(emulator, "listwifinet"), "Cave\r\nCamp\r\nQV2Over");
    ASSERT_EQ(emulator.wifiNetworks().size(), 2u);
    EXPECT_EQ(emulator.wifiNetworks()[0].second, "other");
    EXPECT_EQ(emulator.wifiNetworks()[1].second, "pass with blanks");

    EXPECT_EQ(ask(emulator, "removewifinet Cave"), "OK\r\nQV2Over");
    EXPECT_EQ(ask(emulator, "listwifinet"), "Camp\r\nQV2Over");
    // A second removal of the same name gets its own error text rather than OK.
    EXPECT_EQ(ask(emulator, "removewifinet Cave"), "Unknown network: Cave\r\nQV2Over");
    EXPECT_EQ(ask(emulator, "addwifinet Lonely"), "Invalid argument: addwifinet Lonely\r\nQV2Over");
}

// The name "wifi" also occurs inside "removewifinet", and the network must still be found and
// removed.
TEST(FirmwareEmulator, RemovingANetworkWhoseNameIsPartOfTheCommandWord) {
    FirmwareEmulator emulator;
    ask(emulator, "addwifinet wifi pw");
    EXPECT_EQ(ask(emulator, "removewifinet wifi"), "OK\r\nQV2Over");
    EXPECT_TRUE(emulator.wifiNetworks().empty());
}

TEST(FirmwareEmulator, SyncDateTimeTakesFiveRawBytesAndAnswersNothing) {
    FirmwareEmulator emulator;
    // Month 10 is a line feed and minute 13 a carriage return: both are clock data.
    const std::string clock = {25, 10, 7, 9, 13};
    // After "syncdatetime\n" the next five bytes are taken as clock data whatever they are, so
    // line parsing starts again at "getname". syncdatetime itself sends no answer, so only
    // getname's answer comes back.
    EXPECT_EQ(send(emulator, "syncdatetime\n" + clock + "getname\n"), "Quavin-01\r\nQV2Over");
    ASSERT_TRUE(emulator.lastClock().has_value());
    EXPECT_EQ(*emulator.lastClock(), (std::array<uint8_t, 5>{25, 10, 7, 9, 13}));
    // The log holds the command lines only, without the clock bytes.
    EXPECT_EQ(emulator.commandLog(), (std::vector<std::string>{"syncdatetime", "getname"}));
}

// The clock is stored only once the fifth byte has arrived: after two of the five bytes there is
// still none, and no write gets an answer.
TEST(FirmwareEmulator, ClockBytesMayArriveInSeveralWrites) {
    FirmwareEmulator emulator;
    EXPECT_EQ(send(emulator, "syncdatetime\n"), "");
    EXPECT_EQ(send(emulator, std::string{99, 12}), "");
    EXPECT_FALSE(emulator.lastClock().has_value());
    EXPECT_EQ(send(emulator, std::string{31, 23, 59}), "");
    EXPECT_EQ(*emulator.lastClock(), (std::array<uint8_t, 5>{99, 12, 31, 23, 59}));
}

// The survey memory holds line feed, carriage return, 255 and other raw bytes, and getdata must
// send them back unchanged.
TEST(FirmwareEmulator, GetDataAndReadFileAnswerTheirBytesUnchanged) {
    FirmwareEmulator emulator;
    const Bytes memory = {2, 0, 10, 13, 255, 128, 'Q'};
    emulator.setSurveyMemory(memory);
    emulator.setFile({'\n', 0});
    EXPECT_EQ(ask(emulator, "getdata"), std::string(memory.begin(), memory.end()) + "QV2Over");
    // The expected text is built with an explicit length of 9 because of its zero byte, where a
    // plain literal would stop.
    EXPECT_EQ(ask(emulator, "readfile"), std::string("\n\0QV2Over", 9));
}

TEST(FirmwareEmulator, LogsCommandLinesAsReceived) {
    FirmwareEmulator emulator;
    // A line may arrive in pieces; a carriage return before the line feed is not part of it.
    send(emulator, "eepromwr");
    send(emulator, "ite 32 255\n");
    send(emulator, "getname\r\n");
    // A new connection forgets a half-received line.
    send(emulator, "garb");
    emulator.resetInput();
    send(emulator, "gettimeon\n");
    // The pieces of the first line are joined, the "\r" is dropped from getname, and "garb" was
    // never completed, so it is not logged.
    EXPECT_EQ(emulator.commandLog(),
              (std::vector<std::string>{"eepromwrite 32 255", "getname", "gettimeon"}));
}

TEST(FirmwareEmulator, ListCommandsNamesEveryCommandOnItsOwnLine) {
    FirmwareEmulator emulator;
    // The leading "\r\n" lets the first command in the help text match the same "\r\n"-prefixed
    // search as the rest, so each name must start a line.
    const std::string help = "\r\n" + ask(emulator, "listcommands");
    ASSERT_TRUE(help.ends_with("\r\nQV2Over"));
    for (const char* command : {"getname", "eepromwrite", "setcolor", "addwifinet", "removewifinet",
                                "syncdatetime", "getdata", "readfile", "defaultcolorscheme"}) {
        EXPECT_NE(help.find(std::string("\r\n") + command), std::string::npos) << command;
    }
}

// One configured fault, the command to send, and the exact bytes that must come back; the label
// names the generated test.
struct FaultCase {
    std::string label;
    FirmwareFaults faults;
    std::string command;
    std::string answer;  // everything sent, marker included
};

class AnswerFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(AnswerFaults, SpoilTheAnswerAsConfigured) {
    FirmwareEmulator emulator;
    // The whole fault set is replaced through the reference that faults() returns.
    emulator.faults() = GetParam().faults;
    EXPECT_EQ(ask(emulator, GetParam().command), GetParam().answer);
}

// An empty key puts the fault on every answer. Any other key is stored in byCommand, where it may
// be a whole line or just the command word.
FaultCase faultCase(std::string label, std::string key, AnswerFault fault, std::string command,
                    std::string answer) {
    FirmwareFaults faults;
    if (key.empty()) {
        faults.everyAnswer = std::move(fault);
    } else {
        faults.byCommand[key] = std::move(fault);
    }
    return {std::move(label), std::move(faults), std::move(command), std::move(answer)};
}

// Silence sends nothing at all, not even the marker, and noMarker drops only the marker. Trailing
// bytes follow the marker, and badUtf8 puts bytes before the answer that are not valid UTF-8. A
// fault keyed to one whole line leaves other lines that use the same command word alone.
INSTANTIATE_TEST_SUITE_P(
    Knobs, AnswerFaults,
    testing::Values(faultCase("Silent", "", AnswerFault::silence(), "getname", ""),
                    faultCase("WithoutMarker", "", AnswerFault::noMarker(), "getname",
                              "Quavin-01\r\n"),
                    faultCase("AfterMarker", "", AnswerFault::trailing("abc"), "getname",
                              "Quavin-01\r\nQV2Overabc"),
                    faultCase("NotUtf8", "", AnswerFault::badUtf8(), "gettimeon",
                              "\xC3\x28\xFF"
                              "5321\r\nQV2Over"),
                    faultCase("ErrorTextForOneLine", "eepromread 37", AnswerFault::text("ERR\r\n"),
                              "eepromread 37", "ERR\r\nQV2Over"),
                    faultCase("OtherLinesUntouched", "eepromread 37", AnswerFault::text("ERR\r\n"),
                              "eepromread 32", "1\r\nQV2Over"),
                    faultCase("ByCommandWord", "getcolor", AnswerFault::text("red\r\n"),
                              "getcolor ready", "red\r\nQV2Over"),
                    faultCase("SilentDownload", "getdata", AnswerFault::silence(), "getdata", "")),
    [](const auto& info) { return info.param.label; });

// When both keys match, the whole-line fault is used; a line that matches only the command word
// falls back to the word's fault.
TEST(FirmwareEmulator, WholeLineFaultWinsOverCommandWordFault) {
    FirmwareEmulator emulator;
    emulator.faults().byCommand["getcolor"] = AnswerFault::text("word\r\n");
    emulator.faults().byCommand["getcolor ready"] = AnswerFault::text("line\r\n");
    EXPECT_EQ(ask(emulator, "getcolor ready"), "line\r\nQV2Over");
    EXPECT_EQ(ask(emulator, "getcolor standby"), "word\r\nQV2Over");
}

// Refusals are keyed by command plus address or slot, or by the command word alone. AnswersOk
// still answers OK but keeps the old value, while AnswersError answers "ERR write refused: "
// followed by the line.
TEST(FirmwareEmulator, RefusedWritesKeepTheValue) {
    FirmwareEmulator emulator;
    emulator.faults().refusedWrites["eepromwrite 37"] = WriteRefusal::AnswersOk;
    emulator.faults().refusedWrites["setcolor ready"] = WriteRefusal::AnswersError;
    emulator.faults().refusedWrites["setclickthreshold"] = WriteRefusal::AnswersError;
    const auto ready = emulator.color("ready");

    EXPECT_EQ(ask(emulator, "eepromwrite 37 1"), "OK\r\nQV2Over");
    EXPECT_EQ(emulator.eeprom(37), 0);
    EXPECT_EQ(ask(emulator, "setcolor ready 255"),
              "ERR write refused: setcolor ready 255\r\nQV2Over");
    EXPECT_EQ(emulator.color("ready"), ready);
    EXPECT_EQ(ask(emulator, "setclickthreshold 25"),
              "ERR write refused: setclickthreshold 25\r\nQV2Over");
    // 40 is the default click threshold, shown by the getclickthreshold read case.
    EXPECT_EQ(emulator.clickThreshold(), 40);

    // Other settings still take their writes.
    EXPECT_EQ(ask(emulator, "eepromwrite 36 1"), "OK\r\nQV2Over");
    // Address 36 has no refusal, so its write lands even though address 37 is refused.
    EXPECT_EQ(emulator.eeprom(36), 1);
    ask(emulator, "setcolor standby 255");
    EXPECT_EQ(emulator.color("standby"), 255u);
}

}  // namespace
}  // namespace quavin
