// Every setting the window reads and writes, against the simulated instrument:
// the command texts sent, the field stored, and what a bad answer leaves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "instrumentsettings.h"
#include "settingoptions.h"

#include "statefixture.h"

namespace quavin {
namespace {

using test::StateFixture;
using Strings = std::vector<std::string>;

// One row per integer setting: the state's read and write coroutines, the InstrumentValues field
// the read fills, and the exact command texts the simulated instrument must receive. The tests
// below loop over the whole table, so a row added here is checked by each of them.
struct IntegerSetting {
    const char* name;
    int64_t InstrumentValues::*field;
    std::function<QCoro::Task<>(MyHomePageState&)> read;
    std::function<QCoro::Task<>(MyHomePageState&, int64_t)> write;
    const char* readCommand;
    const char* writeCommand;  // without the value
    int64_t value;             // an option value the window offers
};

// The first eight rows differ only in their eeprom cell; the last three use named commands. The
// write text is the command, a space and the value, so "setclickthreshold " with 25 gives
// "setclickthreshold 25".
const IntegerSetting kIntegerSettings[] = {
    {"x axis", &InstrumentValues::xCompass, &MyHomePageState::getCurrentXCompass,
     &MyHomePageState::setXCompass, "eepromread 32", "eepromwrite 32 ", 255},
    {"y axis", &InstrumentValues::yCompass, &MyHomePageState::getCurrentYCompass,
     &MyHomePageState::setYCompass, "eepromread 33", "eepromwrite 33 ", 255},
    {"z axis", &InstrumentValues::zCompass, &MyHomePageState::getCurrentZCompass,
     &MyHomePageState::setZCompass, "eepromread 34", "eepromwrite 34 ", 1},
    {"time format", &InstrumentValues::timeFormat, &MyHomePageState::getCurrentTimeFormat,
     &MyHomePageState::setTimeFormat, "eepromread 35", "eepromwrite 35 ", 1},
    {"date format", &InstrumentValues::dateFormat, &MyHomePageState::getCurrentDateFormat,
     &MyHomePageState::setDateFormat, "eepromread 36", "eepromwrite 36 ", 1},
    {"calibration mode", &InstrumentValues::calMode, &MyHomePageState::getCurrentCalMode,
     &MyHomePageState::setCalMode, "eepromread 37", "eepromwrite 37 ", 1},
    {"double tap", &InstrumentValues::doubleTap, &MyHomePageState::getCurrentDoubleTap,
     &MyHomePageState::setCurrentDoubleTap, "eepromread 56", "eepromwrite 56 ", 1},
    {"switch-on safety", &InstrumentValues::safetySwitchOn,
     &MyHomePageState::getCurrentsafetySwitchON, &MyHomePageState::setCurrentsafetySwitchON,
     "eepromread 57", "eepromwrite 57 ", 0},
    {"click threshold", &InstrumentValues::clickThreshold,
     &MyHomePageState::getCurrentClickThreshold, &MyHomePageState::setClickThreshold,
     "getclickthreshold", "setclickthreshold ", 25},
    {"basic mode factor", &InstrumentValues::bmClickDurationFactor,
     &MyHomePageState::getCurrentBMClickDurationFactor, &MyHomePageState::setBMDurationFactor,
     "getBMclickfactor", "setBMclickfactor ", 150},
    {"stabilization", &InstrumentValues::stabilizationFactor,
     &MyHomePageState::getCurrentStabilizationFactor, &MyHomePageState::setStabilizationFactor,
     "getstabilizationfactor", "setstabilizationfactor ", 20},
};

// For every row the write must send exactly its write text with the value, then the read command,
// and the field must end holding the written value. The field is reached through the member
// pointer, so one loop covers all eleven rows.
TEST_F(StateFixture, EachSettingWriteIsFollowedByItsRead) {
    connectInstrument();
    for (const auto& s : kIntegerSettings) {
        SCOPED_TRACE(s.name);
        // "eepromwrite 32 " with 255 gives "eepromwrite 32 255".
        const std::string write = s.writeCommand + std::to_string(s.value);
        run(s.write(*state, s.value));
        // The read starts with the write; wait for it where the write does not.
        ASSERT_TRUE(test::runUntil(
            [&] { return !state->busy && firmware().commandLog().back() == s.readCommand; }));
        // sent() returns the commands since the last mark and moves the mark, so each pass of the
        // loop sees only its own two commands.
        EXPECT_EQ(sent(), (Strings{write, s.readCommand}));
        EXPECT_EQ(state->instrumentValues().*s.field, s.value);
    }
}

// A read answered with error text must end the operation with an error (run returns true), keep
// the field's earlier value and send only the read command.
TEST_F(StateFixture, AReadAnsweredWithAnErrorTextLeavesTheFieldAlone) {
    connectInstrument();
    for (const auto& s : kIntegerSettings) {
        SCOPED_TRACE(s.name);
        const int64_t before = state->instrumentValues().*s.field;
        // Each row has its own read command, so each fault hits only that row's read.
        firmware().faults().byCommand[s.readCommand].body = "ERR unknown cell\r\n";
        EXPECT_TRUE(run(s.read(*state)));
        EXPECT_EQ(state->instrumentValues().*s.field, before);
        EXPECT_EQ(sent(), Strings{s.readCommand});
    }
}

// The instrument answers OK to the write of cell 37 but keeps 0, so the read after the write must
// replace the requested 1 with the 0 it holds.
TEST_F(StateFixture, ARefusedWriteShowsTheInstrumentsValue) {
    connectInstrument();
    firmware().setEeprom(37, 0);
    firmware().faults().refusedWrites["eepromwrite 37"] = WriteRefusal::AnswersOk;
    run(state->setCalMode(1));
    // The read back can end after run() returns, so the test polls until the state is idle and
    // calMode has left -1.
    ASSERT_TRUE(test::runUntil([&] { return !state->busy && state->calMode != -1; }));
    EXPECT_EQ(state->calMode, 0);
}

// A numeric answer with a trailing CR LF must still parse: "1\r\n" sets calMode to 1.
TEST_F(StateFixture, AnAnswerWithALineEndParses) {
    connectInstrument();
    firmware().faults().byCommand["eepromread 37"].body = "1\r\n";
    run(state->getCurrentCalMode());
    EXPECT_EQ(state->calMode, 1);
}

// Unlike the eeprom rows, the stabilization write runs its read inside the same operation. Right
// after run() the CLI log holds the write, its OK, the read and its answer, in that order.
TEST_F(StateFixture, TheStabilizationWriteWaitsForItsReadInTheLog) {
    connectInstrument();
    run(state->setStabilizationFactor(10));
    EXPECT_EQ(logged(), (QStringList{"setstabilizationfactor 10", "OK\r\n",
                                     "getstabilizationfactor", "10\r\n"}));
    EXPECT_EQ(state->stabilizationFactor, 10);
}

// Colour reads add full alpha to a bare RGB answer and stop at the first slot whose answer does
// not parse. 16711680 is 0x00FF0000 and becomes 0xFFFF0000. 4294901760 is already 0xFFFF0000 and
// is kept. "0x00FF00" with its line end is read as hex and becomes 0xFF00FF00. "not a colour" ends
// the read with an error.
TEST_F(StateFixture, ColourReadsAddOpaqueAlphaAndStopAtABadSlot) {
    connectInstrument();
    firmware().faults().byCommand["getcolor readinga"].body = "16711680";
    firmware().faults().byCommand["getcolor readingb"].body = "4294901760";
    firmware().faults().byCommand["getcolor standby"].body = "0x00FF00\r\n";
    firmware().faults().byCommand["getcolor ready"].body = "not a colour";
    // READY holds a colour of its own before the read that fails.
    state->changeColor(0x12345678u);
    // The write ends without error and puts the picker colour in colorReady at once. sent() then
    // drops its setcolor command, so the next check sees only the reads.
    EXPECT_FALSE(run(state->setCurrentColorSchemeReady()));
    sent();
    EXPECT_TRUE(run(state->getCurrentColorScheme()));
    // The reads go in slot order and "getcolor stabilize" is never sent, so colorStabilize stays 0
    // and colorReady keeps the colour the write gave it.
    EXPECT_EQ(sent(), (Strings{"getcolor readinga", "getcolor readingb", "getcolor standby",
                               "getcolor ready"}));
    EXPECT_EQ(state->colorReadingA, 0xFFFF0000u);
    EXPECT_EQ(state->colorReadingB, 0xFFFF0000u);  // already opaque: kept, not wrapped
    EXPECT_EQ(state->colorStandBy, 0xFF00FF00u);
    EXPECT_EQ(state->colorReady, 0x12345678u);
    EXPECT_EQ(state->colorStabilize, 0u);
}

// Each colour write must store the picker's colour in its field as soon as the coroutine is made,
// before it runs. It then sends one setcolor command carrying that colour in decimal: 4282661449
// is 0xFF443A49. No read back follows.
TEST_F(StateFixture, ColourWritesSendThePickerColourAndShowItAtOnce) {
    connectInstrument();
    struct Case {
        std::function<QCoro::Task<>(MyHomePageState&)> write;
        uint32_t InstrumentValues::*field;
        const char* command;
    } cases[] = {
        {&MyHomePageState::setCurrentColorSchemeReadingA, &InstrumentValues::colorReadingA,
         "setcolor readinga 4282661449"},
        {&MyHomePageState::setCurrentColorSchemeReadingB, &InstrumentValues::colorReadingB,
         "setcolor readingb 4282661449"},
        {&MyHomePageState::setCurrentColorSchemeStandBy, &InstrumentValues::colorStandBy,
         "setcolor standby 4282661449"},
        {&MyHomePageState::setCurrentColorSchemeReady, &InstrumentValues::colorReady,
         "setcolor ready 4282661449"},
        {&MyHomePageState::setCurrentColorSchemeStabilize, &InstrumentValues::colorStabilize,
         "setcolor stabilize 4282661449"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto task = c.write(*state);
        // The task exists but has not been run yet, so this check sees only what the write does
        // before its exchange.
        EXPECT_EQ(state->instrumentValues().*c.field,
                  0xFF443A49u);  // before the exchange has ended
        run(std::move(task));
        EXPECT_EQ(sent(), Strings{c.command});
    }
}

// The earlier write of 0xFF112233 goes out as decimal 4279312947. Reset sends "defaultcolorscheme"
// and then reads all five slots in order, so colorReady ends as the emulator's default ready
// colour with the alpha byte set.
TEST_F(StateFixture, ResetReadsTheDefaultColoursBack) {
    connectInstrument();
    state->changeColor(0xFF112233u);
    run(state->setCurrentColorSchemeReady());
    run(state->resetColorScheme());
    EXPECT_EQ(sent(), (Strings{"setcolor ready 4279312947", "defaultcolorscheme",
                               "getcolor readinga", "getcolor readingb", "getcolor standby",
                               "getcolor ready", "getcolor stabilize"}));
    EXPECT_EQ(state->colorReady, 0xFF000000u | *firmware().color("ready"));
}

// Each add or remove is followed by "listwifinet", and wifiList is taken from that listing. The
// commands carry the password to the instrument, but the CLI log shows it as asterisks and holds
// neither password anywhere.
TEST_F(StateFixture, WifiChangesAreFollowedByTheListAndHideThePassword) {
    connectInstrument();
    run(state->addToWifiList(QStringLiteral("home"), QStringLiteral("s3cret-pass")));
    run(state->addToWifiList(QStringLiteral("cave"), QStringLiteral("0ther")));
    EXPECT_EQ(state->wifiList, (QStringList{"home", "cave"}));
    run(state->removeFromWifiList(QStringLiteral("home")));
    EXPECT_EQ(sent(),
              (Strings{"addwifinet home s3cret-pass", "listwifinet", "addwifinet cave 0ther",
                       "listwifinet", "removewifinet home", "listwifinet"}));
    EXPECT_EQ(state->wifiList, QStringList{"cave"});
    const QString log = state->cliLog.join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("addwifinet home ********")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(log.contains(QStringLiteral("0ther")));
}

TEST_F(StateFixture, AnEmptyLineInTheWifiListChangesNothing) {
    connectInstrument();
    // The blank line between the two names is skipped rather than stored as an empty network name.
    firmware().faults().byCommand["listwifinet"].body = "home\r\n\r\ncave\r\n";
    run(state->getCurrentWifiList());
    EXPECT_EQ(state->wifiList, (QStringList{"home", "cave"}));
}

// A line feed in the password or a tab in the name stops the add before anything is sent. Each
// refusal adds one log entry, and the text after the line break never reaches the log.
TEST_F(StateFixture, AWifiNameOrPasswordWithALineBreakIsRefused) {
    connectInstrument();
    run(state->addToWifiList(QStringLiteral("home"), QStringLiteral("pw\ngetdata")));
    run(state->addToWifiList(QStringLiteral("ho\tme"), QStringLiteral("pw")));
    EXPECT_TRUE(sent().empty());
    const QStringList log = logged();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("Error")));
    EXPECT_FALSE(log.join(' ').contains(QStringLiteral("getdata")));
}

// The walks of tests/support/settingoptions.h cover every option the table
// offers, and nothing else.
TEST(SettingsTable, TheOptionWalkCoversEveryOptionOfEverySetting) {
    // Pairs of setting name and option label; the set makes order and repeats irrelevant.
    std::set<std::pair<std::string, std::string>> offered;
    for (const InstrumentSetting& setting : instrumentSettings()) {
        for (const SettingOption& option : setting.options) {
            offered.emplace(setting.name, option.label);
        }
    }
    std::set<std::pair<std::string, std::string>> walked;
    for (const test::SettingOptionCase& c : test::kSettingOptionCases) {
        walked.emplace(c.setting, c.label);
        // Each case must name a setting findSetting knows and carry that setting's title.
        const InstrumentSetting* setting = findSetting(c.setting);
        ASSERT_NE(setting, nullptr) << c.setting;
        EXPECT_EQ(setting->title, c.title);
    }
    // Set equality fails both on an offered option no case walks and on a case naming an option
    // the table lacks.
    EXPECT_EQ(walked, offered);
}

// optionNamed takes an option's value written as a number, or its label in any letter case. "-1"
// names axis option 255, while "7", "" and "1x" name none. "MID" and "40" both name 40, and "ultra
// high" names 25. "ULTRA", " 40" and a number too long for int64_t name none.
TEST(SettingsTable, AnOptionIsNamedByItsNumberOrItsLabel) {
    const InstrumentSetting& axis = instrumentSetting(SettingId::XCompass);
    const InstrumentSetting& slider = instrumentSetting(SettingId::SliderButton);
    struct Case {
        const InstrumentSetting& setting;
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {axis, "1", 1},        {axis, "255", 255},  {axis, "-1", 255},
        {axis, "7", {}},       {axis, "", {}},      {axis, "1x", {}},
        {slider, "40", 40},    {slider, "MID", 40}, {slider, "ultra high", 25},
        {slider, "ULTRA", {}}, {slider, " 40", {}}, {slider, "99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        const SettingOption* option = optionNamed(c.setting, c.text);
        EXPECT_EQ(option ? std::optional<int64_t>(option->value) : std::nullopt, c.value)
            << c.setting.name << " \"" << c.text << '"';
    }
    // findSetting matches the setting's name exactly, letter case included.
    EXPECT_EQ(findSetting("Stabilization"), nullptr);
    EXPECT_EQ(findSetting("stabilization"), &instrumentSetting(SettingId::Stabilization));
}

// changeSetting writes, reads back and reports through state->message without making the operation
// fail. The message names the option by label when the value read back matches one: 25 gives
// "ULTRA HIGH".
TEST_F(StateFixture, AChangeEndsWithAMessageSayingWhatTheInstrumentNowHolds) {
    connectInstrument();
    EXPECT_FALSE(run(state->changeSetting(instrumentSetting(SettingId::SliderButton), 25)));
    EXPECT_EQ(sent(), (Strings{"setclickthreshold 25", "getclickthreshold"}));
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Success);
    EXPECT_EQ(state->message->text, "Slider Button set to ULTRA HIGH");

    // Read back as a number no option has: the number is named.
    firmware().faults().byCommand["getclickthreshold"].body = "33\r\n";
    // The write of 40 (MID) reads back 33, which no option has. The result is an error message
    // naming the held number and the option asked for, yet run() still reports no error.
    EXPECT_FALSE(run(state->changeSetting(instrumentSetting(SettingId::SliderButton), 40)));
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_EQ(state->message->text, "Slider Button is still 33: the Quavin did not take MID");
}

// When the read back fails, the message says the requested option (FAST for calibration mode 1)
// may not have taken and quotes the failure; only the start of that text is fixed.
TEST_F(StateFixture, AChangeWhoseReadBackFailsSaysItMayNotHaveTaken) {
    connectInstrument();
    firmware().faults().byCommand["eepromread 37"].body = "ERR busy\r\n";
    const int64_t before = state->calMode;
    // The write does not wait for its read back: the failure is the read's alone.
    EXPECT_FALSE(run(state->setCalMode(1)));
    // The message can arrive after run() returns, so the test polls for an idle state with a
    // message set.
    ASSERT_TRUE(test::runUntil([&] { return !state->busy && state->message.has_value(); }));
    EXPECT_EQ(state->calMode, before);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(state->message->text.startsWith(
        "Calibration mode may not be FAST: reading it back failed (unexpected answer to "
        "eepromread 37"))
        << state->message->text.toStdString();
}

// The success message gives the time taken from the fixture's clock, to the minute.
TEST_F(StateFixture, SyncNowSaysTheTimeItSet) {
    connectInstrument();
    run(state->onSyncDateTime());
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Success);
    EXPECT_EQ(state->message->text, "Clock set to 2025-03-07 09:05");

    // The instrument took only part of the clock: the log says so, and so does the message.
    device->knobs().nonblockingWriteAcceptsAtMost = 2;
    // Each non-blocking write now takes at most two bytes, so the time command is cut short. Both
    // the log's last entry and the message report that failure.
    run(state->onSyncDateTime());
    EXPECT_EQ(state->cliLog.last(), "Error in DateTime\n");
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_EQ(state->message->text, "The clock was not set: the Quavin did not take the time");
}

}  // namespace
}  // namespace quavin
