// The Settings tab on the simulated instrument: locks, busy, radio choices
// that follow the instrument's answer, and the colour swatches.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include "materialcolorpicker.h"
#include "settingcard.h"
#include "settingstab.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

const QStringList kLockable = {"stabilization", "sliderButton", "basicMode",
                               "safetySwitch",  "doubleTap",    "compass"};

class SettingsTabTest : public WindowFixture {
protected:
    void openSettings() {
        build();
        startAndShow();
        ASSERT_TRUE(idle());
        find<QTabWidget>("tabs")->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    SettingCard* card(const QString& name) { return find<SettingCard>("card." + name); }
    QRadioButton* option(const QString& list, const QString& label) {
        for (auto* b : find<QWidget>("radio." + list)->findChildren<QRadioButton*>()) {
            if (b->text() == label) return b;
        }
        ADD_FAILURE() << "no option " << label.toStdString();
        return nullptr;
    }
    uint32_t swatch(const QString& step) {
        return find<QWidget>("swatch." + step)->property("argb").toUInt();
    }
};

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
    build();  // not started: nothing read from the instrument
    QStringList checked;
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
    for (const QString& name : kLockable) click("lock." + name);
    click("getWifi");
    ASSERT_TRUE(state->busy);
    auto* tab = window->settingsTab();
    for (auto* b : tab->findChildren<QAbstractButton*>()) {
        const bool live = b->objectName().startsWith("lock.");
        EXPECT_EQ(b->isEnabled(), live)
            << b->objectName().toStdString() << " " << b->text().toStdString();
    }
    EXPECT_TRUE(find<MaterialColorPicker>("colorPicker")->isEnabled());
    click("lock.compass");
    EXPECT_TRUE(state->compassLocked);

    ASSERT_TRUE(idle());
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
    EXPECT_EQ(device->emulator().eeprom(32), 255);
    EXPECT_EQ(state->xCompass, 255);
    EXPECT_TRUE(minusOne->isChecked());
    EXPECT_FALSE(option("xCompass", "1")->isChecked());

    // A number that no option has selects none.
    device->emulator().setEeprom(32, 7);
    click("getX");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(minusOne->isChecked());
    EXPECT_FALSE(option("xCompass", "1")->isChecked());
}

// Every option list, end to end: the click sends its own command with the
// option's number, the answer is stored in its own field and the option shows.
TEST_F(SettingsTabTest, EveryOptionListSendsItsCommandStoresItsFieldAndShowsTheChoice) {
    struct Case {
        const char* list;
        const char* lock;  // "" for the Date & Time card, which has none
        const char* label;
        const char* sent;
        int64_t MyHomePageState::*field;
        int64_t stored;
    };
    const Case cases[] = {
        {"timeFormat", "", "12AM/12PM", "eepromwrite 35 1", &MyHomePageState::timeFormat, 1},
        {"dateFormat", "", "MM/DD", "eepromwrite 36 1", &MyHomePageState::dateFormat, 1},
        {"stabilization", "stabilization", "HIGH", "setstabilizationfactor 20",
         &MyHomePageState::stabilizationFactor, 20},
        {"clickThreshold", "sliderButton", "ULTRA HIGH", "setclickthreshold 25",
         &MyHomePageState::clickThreshold, 25},
        {"basicMode", "basicMode", "SLOW", "setBMclickfactor 150",
         &MyHomePageState::bmClickDurationFactor, 150},
        {"safetySwitch", "safetySwitch", "ENABLED", "eepromwrite 57 1",
         &MyHomePageState::safetySwitchOn, 1},
        {"doubleTap", "doubleTap", "ENABLED", "eepromwrite 56 1", &MyHomePageState::doubleTap, 1},
        {"xCompass", "compass", "-1", "eepromwrite 32 255", &MyHomePageState::xCompass, 255},
        {"yCompass", "compass", "-1", "eepromwrite 33 255", &MyHomePageState::yCompass, 255},
        {"zCompass", "compass", "-1", "eepromwrite 34 255", &MyHomePageState::zCompass, 255},
        {"calMode", "compass", "FAST", "eepromwrite 37 1", &MyHomePageState::calMode, 1},
    };
    openSettings();
    for (const char* lock :
         {"stabilization", "sliderButton", "basicMode", "safetySwitch", "doubleTap", "compass"}) {
        click(QStringLiteral("lock.") + QLatin1String(lock));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::size_t mark = device->emulator().commandLog().size();
        QRadioButton* choice = option(QLatin1String(c.list), QLatin1String(c.label));
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(idle());
        const auto& log = device->emulator().commandLog();
        ASSERT_GT(log.size(), mark);
        EXPECT_EQ(log[mark], c.sent);
        EXPECT_EQ(state.get()->*c.field, c.stored);
        EXPECT_TRUE(choice->isChecked());
    }
}

// A click in the turn before the refresh disables the controls (an exchange
// already running) starts nothing: each handler checks busy itself.
TEST_F(SettingsTabTest, AClickWhileAnExchangeRunsStartsNoSecondOne) {
    openSettings();
    click("lock.compass");
    state->onExecuteCLICommand(QStringLiteral("getname"));
    ASSERT_TRUE(state->busy);
    const std::size_t mark = device->emulator().commandLog().size();
    // The window has not refreshed yet: the controls are still enabled.
    for (const char* name : {"getX", "syncNow", "getWifi", "resetColors"}) {
        auto* button = find<QAbstractButton>(QLatin1String(name));
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    option("xCompass", "-1")->click();
    ASSERT_TRUE(idle());
    const auto& log = device->emulator().commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(mark), log.end()),
              std::vector<std::string>{});
    EXPECT_EQ(state->cliLog.filter(QStringLiteral("Error Opening Port")).size(), 0);
}

TEST_F(SettingsTabTest, PickerChangesNoSwatchAndSetReadyTakesItsColourAtOnce) {
    openSettings();
    auto* picker = find<MaterialColorPicker>("colorPicker");
    const uint32_t before = swatch("READY");
    const auto sent = device->emulator().commandLog().size();
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->familyRect(0).center());  // red 500
    QCoreApplication::processEvents();
    EXPECT_EQ(state->pickerColor, 0xFFF44336u);
    EXPECT_EQ(swatch("READY"), before);
    EXPECT_EQ(device->emulator().commandLog().size(), sent);

    click("set.READY");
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
    EXPECT_EQ(name->text(), "Camp2");
    EXPECT_EQ(password->text(), "pw123");

    click("wifiAdd");
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
    ASSERT_TRUE(idle());
    click("getWifi");
    ASSERT_TRUE(idle());
    ASSERT_FALSE(state->wifiList.isEmpty());
    QStringList shown;
    for (auto* l : find<QWidget>("wifiList")->findChildren<QLabel*>("wifiNetwork")) {
        shown << l->text();
    }
    EXPECT_EQ(shown, state->wifiList);
    EXPECT_TRUE(shown.join('\n').contains("Camp2"));
}

}  // namespace
}  // namespace quavin::test
