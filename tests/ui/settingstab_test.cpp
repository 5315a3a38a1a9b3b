// The Settings tab on the simulated instrument: locks, busy, radio choices
// that follow the instrument's answer, and the colour swatches.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

#include <map>

#include "instrumentsettings.h"
#include "materialcolorpicker.h"
#include "messagebar.h"
#include "settingcard.h"
#include "settingoptions.h"
#include "settingstab.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

// The six cards that open locked, given by the suffixes of their "card.", "lock." and "radio."
// object names. The dateTime, wifi and colorScheme cards are checked separately, as open from the
// start.
const QStringList kLockable = {"stabilization", "sliderButton", "basicMode",
                               "safetySwitch",  "doubleTap",    "compass"};

// Builds on WindowFixture and looks up the tab's widgets by object-name prefixes: "card." for
// cards, "radio." for option lists and "swatch." for colour steps.
class SettingsTabTest : public WindowFixture {
protected:
    // Starts the window, waits until the start-up exchanges are over, then switches to tab index 1
    // and lets the change be painted before the test looks at the widgets.
    void openSettings() {
        build();
        startAndShow();
        ASSERT_TRUE(idle());
        find<QTabWidget>("tabs")->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    SettingCard* card(const QString& name) { return find<SettingCard>("card." + name); }
    // Finds the button whose text equals label among the radio buttons under "radio." + list. If
    // there is none, it records a non-fatal failure and returns null.
    QRadioButton* option(const QString& list, const QString& label) {
        for (auto* b : find<QWidget>("radio." + list)->findChildren<QRadioButton*>()) {
            if (b->text() == label) return b;
        }
        ADD_FAILURE() << "no option " << label.toStdString();
        return nullptr;
    }
    // Each swatch holds its colour in the "argb" property, read as an unsigned 32-bit value.
    // Before anything has been read, all five are 0.
    uint32_t swatch(const QString& step) {
        return find<QWidget>("swatch." + step)->property("argb").toUInt();
    }
};

// One click on a card's lock opens the card and shows its action row; a second click locks it
// again.
TEST_F(SettingsTabTest, SixEntriesOpenLockedAndTheirLockButtonsToggleThem) {
    openSettings();
    for (const QString& name : kLockable) {
        SCOPED_TRACE(name.toStdString());
        SettingCard* c = card(name);
        EXPECT_TRUE(c->isLocked());
        EXPECT_FALSE(c->actionRow()->isVisible());
        click("lock." + name);
        EXPECT_FALSE(c->isLocked());
        EXPECT_TRUE(c->actionRow()->isVisible());
        click("lock." + name);
        EXPECT_TRUE(c->isLocked());
    }
    for (const char* open : {"dateTime", "wifi", "colorScheme"}) {
        EXPECT_TRUE(card(open)->actionRow()->isVisible()) << open;
    }
}

TEST_F(SettingsTabTest, BeforeAnyReadOnlySliderHighAndBasicNormalAreSelected) {
    // No start-up has run, so the radio lists show the state's defaults rather than anything the
    // instrument reported.
    build();  // not started: nothing read from the instrument
    QStringList checked;
    // Each checked button is recorded as "parent object name:text", so one list comparison covers
    // every radio list on the tab.
    for (auto* b : window->settingsTab()->findChildren<QRadioButton*>()) {
        if (b->isChecked()) checked << b->parentWidget()->objectName() + ":" + b->text();
    }
    EXPECT_EQ(checked, (QStringList{"radio.clickThreshold:HIGH", "radio.basicMode:NORMAL"}));
    for (const char* step : {"READINGA", "READINGB", "STANDBY", "READY", "STABILIZE"}) {
        EXPECT_EQ(swatch(step), 0u) << step;
    }
}

TEST_F(SettingsTabTest, WhileBusyExchangeControlsAreDisabledAndLocksAndPickerStayLive) {
    openSettings();
    // All six cards are unlocked first. A WiFi read then makes the state busy, so every button on
    // the tab can be inspected while an exchange runs.
    for (const QString& name : kLockable) click("lock." + name);
    click("getWifi");
    ASSERT_TRUE(state->busy);
    auto* tab = window->settingsTab();
    // While busy, only the lock buttons and the message bar's close button stay enabled; every
    // other button on the tab is disabled.
    for (auto* b : tab->findChildren<QAbstractButton*>()) {
        // The message bar's DISMISS starts no exchange either.
        const bool live = b->objectName().startsWith("lock.") || b->objectName() == "messageClose";
        EXPECT_EQ(b->isEnabled(), live)
            << b->objectName().toStdString() << " " << b->text().toStdString();
    }
    EXPECT_TRUE(find<MaterialColorPicker>("colorPicker")->isEnabled());
    // A lock still works while busy: compass was unlocked above, so this click locks it again.
    click("lock.compass");
    EXPECT_TRUE(state->compassLocked);

    ASSERT_TRUE(idle());
    // Once the exchange is over, every button on the tab is enabled again.
    for (auto* b : tab->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
}

TEST_F(SettingsTabTest, ChoosingAnOptionSendsItsNumberAndTheSelectionFollowsTheAnswer) {
    openSettings();
    click("lock.compass");
    QRadioButton* minusOne = option("xCompass", "-1");
    QTest::mouseClick(minusOne, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(state->busy);
    EXPECT_FALSE(minusOne->isChecked());  // nothing stored yet
    ASSERT_TRUE(idle());
    // The "-1" option ends up as 255, both in EEPROM cell 32 and in state->xCompass, and the "-1"
    // button is checked only after that value is read back.
    EXPECT_EQ(device->emulator().eeprom(32), 255);
    EXPECT_EQ(state->xCompass, 255);
    EXPECT_TRUE(minusOne->isChecked());
    EXPECT_FALSE(option("xCompass", "1")->isChecked());

    // A number that no option has selects none.
    device->emulator().setEeprom(32, 7);
    // getX reads 7 back from the instrument, and the check follows that value, so neither "-1" nor
    // "1" is checked.
    click("getX");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(minusOne->isChecked());
    EXPECT_FALSE(option("xCompass", "1")->isChecked());
}

// Every option of every setting, end to end: the click sends the option's
// own number in its setting's command, the read back stores it in the
// setting's field, the option shows selected and the message says so.
TEST_F(SettingsTabTest, EveryOptionOfEverySettingGoesToTheInstrumentAndBack) {
    // Tells, for each setting, which radio list shows it and which lock opens its card.
    struct Place {
        const char* list;
        const char* lock;  // "" for the Date & Time card, which has none
    };
    // The keys are the setting names used by kSettingOptionCases. The three compass axes and the
    // calibration mode share one list family behind the compass lock.
    const std::map<std::string, Place> places{
        {"time-format", {"timeFormat", ""}},
        {"date-format", {"dateFormat", ""}},
        {"stabilization", {"stabilization", "stabilization"}},
        {"slider-button", {"clickThreshold", "sliderButton"}},
        {"basic-mode", {"basicMode", "basicMode"}},
        {"switch-on-safety", {"safetySwitch", "safetySwitch"}},
        {"double-tap", {"doubleTap", "doubleTap"}},
        {"compass-x", {"xCompass", "compass"}},
        {"compass-y", {"yCompass", "compass"}},
        {"compass-z", {"zCompass", "compass"}},
        {"calibration-mode", {"calMode", "compass"}},
    };
    openSettings();
    // Every lockable card is unlocked once, before the loop, so every option can be clicked.
    for (const QString& name : kLockable) click("lock." + name);
    for (const SettingOptionCase& c : kSettingOptionCases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.label);
        // findSetting looks the setting up by name. Its field is a pointer to a member of the
        // instrument values, read with .* to get the current number.
        const InstrumentSetting* setting = findSetting(c.setting);
        ASSERT_NE(setting, nullptr);
        const QString list = QLatin1String(places.at(c.setting).list);
        // A click on the option already selected sends nothing: start elsewhere.
        if (state->instrumentValues().*setting->field == c.value) {
            // find_if takes the first option whose value differs. changeSetting is launched
            // directly and waited for, so the click that follows is a real change and sends
            // commands.
            const auto other =
                std::find_if(setting->options.begin(), setting->options.end(),
                             [&](const SettingOption& o) { return o.value != c.value; });
            MyHomePageState::launch(state->changeSetting(*setting, other->value));
            ASSERT_TRUE(idle());
        }
        // mark stores the command log's length, so only the commands caused by this click are
        // compared.
        const std::size_t mark = device->emulator().commandLog().size();
        QRadioButton* choice = option(list, QLatin1String(c.label));
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(idle());
        const auto& log = device->emulator().commandLog();
        // Exactly two commands are expected: the write carrying the option's own number, then the
        // read that confirms it.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(mark), log.end()),
                  (std::vector<std::string>{c.write, c.read}));
        EXPECT_EQ(state->instrumentValues().*setting->field, c.value);
        // In the clicked option's list, only that option is checked.
        for (auto* b : find<QWidget>("radio." + list)->findChildren<QRadioButton*>()) {
            EXPECT_EQ(b->isChecked(), b == choice) << b->text().toStdString();
        }
        // The message joins the title and the label, so the title "Double Tap" with the label
        // "ENABLED" gives "Double Tap set to ENABLED".
        EXPECT_EQ(find<MessageBar>("settingsMessage")->text(),
                  QLatin1String(c.title) + " set to " + QLatin1String(c.label));
    }
}

// A click in the turn before the refresh disables the controls (an exchange
// already running) starts nothing: each handler checks busy itself.
TEST_F(SettingsTabTest, AClickWhileAnExchangeRunsStartsNoSecondOne) {
    openSettings();
    click("lock.compass");
    // A CLI command makes the state busy without giving the window a turn to refresh, so the
    // buttons below are still enabled when they are clicked.
    state->onExecuteCLICommand(QStringLiteral("getname"));
    ASSERT_TRUE(state->busy);
    const std::size_t mark = device->emulator().commandLog().size();
    // The window has not refreshed yet: the controls are still enabled.
    for (const char* name : {"getX", "syncNow", "getWifi", "resetColors"}) {
        auto* button = find<QAbstractButton>(QLatin1String(name));
        ASSERT_TRUE(button->isEnabled()) << name;
        // click() goes straight to the handler, and the handler has to see busy and return without
        // starting an exchange.
        button->click();
    }
    option("xCompass", "-1")->click();
    ASSERT_TRUE(idle());
    const auto& log = device->emulator().commandLog();
    // Nothing is logged after mark: neither the four buttons nor the option started a command.
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(mark), log.end()),
              std::vector<std::string>{});
    // No "Error Opening Port" line appears, so no ignored click tried to open the port beside the
    // running exchange.
    EXPECT_EQ(state->cliLog.filter(QStringLiteral("Error Opening Port")).size(), 0);
}

TEST_F(SettingsTabTest, PickerChangesNoSwatchAndSetReadyTakesItsColourAtOnce) {
    openSettings();
    auto* picker = find<MaterialColorPicker>("colorPicker");
    const uint32_t before = swatch("READY");
    const auto sent = device->emulator().commandLog().size();
    // A click at the centre of family 0 selects the colour that is checked as pickerColor below.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->familyRect(0).center());  // red 500
    QCoreApplication::processEvents();
    EXPECT_EQ(state->pickerColor, 0xFFF44336u);
    // Choosing in the picker only sets pickerColor: the READY swatch keeps its colour and no
    // command is sent.
    EXPECT_EQ(swatch("READY"), before);
    EXPECT_EQ(device->emulator().commandLog().size(), sent);

    click("set.READY");
    // The swatch is checked before idle(), so set.READY copies pickerColor into it at the click,
    // without waiting for the exchange to end.
    EXPECT_EQ(swatch("READY"), 0xFFF44336u);
    ASSERT_TRUE(idle());
    screenshot("settings-tab");
}

TEST_F(SettingsTabTest, WifiFieldsSurviveRefreshesAndAddNewSendsAndClearsThem) {
    openSettings();
    auto* name = find<QLineEdit>("wifiName");
    auto* password = find<QLineEdit>("wifiPassword");
    QTest::keyClicks(name, QStringLiteral("Camp2"));
    QTest::keyClicks(password, QStringLiteral("pw123"));
    click("getWifi");  // an exchange and its refreshes
    ASSERT_TRUE(idle());
    // The typed name and password come through the exchange and every refresh that followed it
    // unchanged.
    EXPECT_EQ(name->text(), "Camp2");
    EXPECT_EQ(password->text(), "pw123");

    click("wifiAdd");
    // The fields are emptied at the click, before the add exchange has finished.
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
    ASSERT_TRUE(idle());
    click("getWifi");
    ASSERT_TRUE(idle());
    ASSERT_FALSE(state->wifiList.isEmpty());
    QStringList shown;
    // The labels named "wifiNetwork" are collected in child order and must equal state->wifiList
    // entry for entry, including the network just added.
    for (auto* l : find<QWidget>("wifiList")->findChildren<QLabel*>("wifiNetwork")) {
        shown << l->text();
    }
    EXPECT_EQ(shown, state->wifiList);
    EXPECT_TRUE(shown.join('\n').contains("Camp2"));
}

TEST_F(SettingsTabTest, ALockedCardSaysWhyItIsLockedAndHowToUnlockIt) {
    openSettings();
    for (const QString& name : kLockable) {
        SCOPED_TRACE(name.toStdString());
        // shown() also requires every ancestor to be visible, so the hint counts only when the
        // card itself is on screen.
        auto* hint = card(name)->findChild<QLabel*>("lockedHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(shown(hint));
        // Only the start and the end of the hint are fixed; the reason in between differs from
        // card to card.
        EXPECT_TRUE(hint->text().startsWith("Locked so that it is not changed by accident: "));
        EXPECT_TRUE(hint->text().endsWith("Press the lock at the top left to unlock it."));
        click("lock." + name);
        EXPECT_FALSE(shown(hint));
    }
    screenshot("settings-tab-unlocked");
}

TEST_F(SettingsTabTest, SyncNowEndsWithAMessageBesidesTheLogLine) {
    openSettings();
    auto* bar = find<MessageBar>("settingsMessage");
    EXPECT_FALSE(shown(bar));
    click("syncNow");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown(bar));
    // The clock depends on the current time, so the message is matched by a pattern with minute
    // precision.
    EXPECT_TRUE(QRegularExpression(R"(^Clock set to \d{4}-\d\d-\d\d \d\d:\d\d$)")
                    .match(bar->text())
                    .hasMatch())
        << bar->text().toStdString();
    // Besides the message, the CLI log's last line records the setting.
    EXPECT_TRUE(state->cliLog.last().startsWith("DateTime"));
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Success);
}

// The instrument's answer to a write is not examined; what it reports after
// it is, and a change it did not take is said as such.
TEST_F(SettingsTabTest, AChangeTheInstrumentDidNotTakeIsSaidAsAnError) {
    openSettings();
    click("lock.doubleTap");
    // For "eepromwrite 56" the emulator answers OK without storing anything, so only the read that
    // follows the write shows that nothing changed.
    device->emulator().faults().refusedWrites["eepromwrite 56"] = WriteRefusal::AnswersOk;
    QTest::mouseClick(option("doubleTap", "ENABLED"), Qt::LeftButton);
    ASSERT_TRUE(idle());
    // doubleTap stays 0 and DISABLED stays checked: the selection follows the value read back, not
    // the click.
    EXPECT_EQ(state->doubleTap, 0);
    EXPECT_TRUE(option("doubleTap", "DISABLED")->isChecked());
    EXPECT_EQ(find<MessageBar>("settingsMessage")->text(),
              "Double Tap is still DISABLED: the Quavin did not take ENABLED");
    // A change that was not taken is reported with the Error kind, not Success.
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    screenshot("settings-tab-refused");
}

}  // namespace
}  // namespace quavin::test
