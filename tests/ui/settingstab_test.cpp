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
        EXPECT_EQ(b->isEnabled(), live) << b->objectName().toStdString() << " "
                                        << b->text().toStdString();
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
