// quavin settings as a user runs it, against the simulated instrument on its
// own pseudo-terminal (--port): the listing, every option of every setting
// through `set`, and the names and values it refuses before any exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptyinstrument.h"
#include "settingoptions.h"
#include "toolrun.h"

namespace quavin {
namespace {

using Strings = std::vector<std::string>;

test::ToolRun settings(const PtyInstrument& instrument, Strings args) {
    args.insert(args.begin(), "settings");
    args.insert(args.end(), {"--port", instrument.slavePath()});
    return test::runTool(QUAVIN_TOOL, args);
}

// The commands the instrument received after the identity reads of one run.
Strings afterIdentity(const PtyInstrument& instrument, std::size_t mark) {
    const Strings log = instrument.commandLog();
    return Strings(log.begin() + static_cast<long>(mark) + 3, log.end());
}

TEST(QuavinSettings, ListsEverySettingAsNameValueLabel) {
    PtyInstrument instrument;
    instrument.withEmulator([](FirmwareEmulator& e) { e.setEeprom(33, 255); });
    const test::ToolRun run = settings(instrument, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "time-format 0 24H\n"
              "date-format 0 DD/MM\n"
              "stabilization 10 MID\n"
              "slider-button 40 MID\n"
              "basic-mode 100 NORMAL\n"
              "switch-on-safety 1 ENABLED\n"
              "double-tap 0 DISABLED\n"
              "compass-x 1 1\n"
              "compass-y 255 -1\n"
              "compass-z 1 1\n"
              "calibration-mode 0 SLOW\n");
    EXPECT_EQ(afterIdentity(instrument, 0),
              (Strings{"eepromread 35", "eepromread 36", "getstabilizationfactor",
                       "getclickthreshold", "getBMclickfactor", "eepromread 57", "eepromread 56",
                       "eepromread 32", "eepromread 33", "eepromread 34", "eepromread 37"}));
}

// A value no option has is shown as it is; an answer that does not parse is
// named and the other settings are still listed.
TEST(QuavinSettings, AnOddValueIsShownAndAnUnreadableOneIsNamed) {
    PtyInstrument instrument;
    instrument.withEmulator([](FirmwareEmulator& e) {
        e.setEeprom(37, 7);
        e.faults().byCommand["eepromread 56"].body = "ERR busy\r\n";
    });
    const test::ToolRun run = settings(instrument, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("calibration-mode 7 (not an option)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("compass-z 1 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("double-tap"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "quavin settings: double-tap: unexpected answer to eepromread 56\n");
}

// Each option by its label: the instrument receives the option's number in
// the setting's own command, then the read back, and the new line is printed.
TEST(QuavinSettings, SetWritesEveryOptionOfEverySettingAndReadsItBack) {
    PtyInstrument instrument;
    for (const test::SettingOptionCase& c : test::kSettingOptionCases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.label);
        const std::size_t mark = instrument.commandLog().size();
        const test::ToolRun run = settings(instrument, {"set", c.setting, c.label});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out,
                  std::string(c.setting) + ' ' + std::to_string(c.value) + ' ' + c.label + '\n');
        EXPECT_EQ(afterIdentity(instrument, mark), (Strings{c.write, c.read}));
    }
    // By number, as the instrument stores it.
    const test::ToolRun byNumber = settings(instrument, {"set", "compass-z", "255"});
    EXPECT_EQ(byNumber.out, "compass-z 255 -1\n");
}

TEST(QuavinSettings, AnUnknownNameOrValueIsAUsageErrorThatNamesIt) {
    PtyInstrument instrument;
    struct Case {
        Strings args;
        const char* named;
    } cases[] = {
        {{"set", "bogus", "1"}, "quavin settings: unknown setting bogus (the settings: "},
        {{"set", "compass-x", "7"},
         "quavin settings: 7 is not an option of compass-x (its options: 1, -1 (255))"},
        {{"set", "stabilization", "15"}, "quavin settings: 15 is not an option of stabilization"},
        {{"set", "stabilization"}, "quavin settings: missing VALUE"},
        {{"set", "stabilization", "MID", "HIGH"}, "quavin settings: unexpected argument HIGH"},
        {{"get"}, "quavin settings: unexpected argument get"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const test::ToolRun run = settings(instrument, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: quavin settings"), std::string::npos);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_TRUE(instrument.commandLog().empty());
}

TEST(QuavinSettings, AChangeTheInstrumentDidNotTakeFails) {
    PtyInstrument instrument;
    instrument.withEmulator([](FirmwareEmulator& e) {
        e.faults().refusedWrites["eepromwrite 56"] = WriteRefusal::AnswersOk;
    });
    const test::ToolRun run = settings(instrument, {"set", "double-tap", "ENABLED"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "double-tap 0 DISABLED\n");
    EXPECT_EQ(run.err,
              "quavin settings: Double Tap is still DISABLED: the Quavin did not take ENABLED\n");
}

}  // namespace
}  // namespace quavin
