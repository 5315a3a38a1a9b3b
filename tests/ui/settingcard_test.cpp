// The setting controls on their own: selection follows the value, never the
// click; absent callbacks disable; the WiFi row hands over and clears its texts.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "settingcard.h"

namespace quavin {
namespace {

// Four options with falling numbers that the tests address by position: index 0 is LOW (50), index
// 1 MID (40), index 2 HIGH (30) and index 3 ULTRA HIGH (25).
const RadioOptions kSlider{{"LOW", 50}, {"MID", 40}, {"HIGH", 30}, {"ULTRA HIGH", 25}};

// Reads each button's checked state in the order buttons() returns them, so one EXPECT_EQ compares
// a whole selection pattern.
std::vector<bool> checks(const SettingActionRadioList& list) {
    std::vector<bool> out;
    for (auto* b : list.buttons()) out.push_back(b->isChecked());
    return out;
}

TEST(SettingActionRadioList, ShowsTheOptionOfTheValueOrNone) {
    struct Case {
        int64_t value;
        std::vector<bool> checked;
    };
    // Both 30 and 25 match an option, the third and the fourth. Neither -1 nor 35 matches one, so
    // all four stay unchecked: no nearest or default option is picked.
    for (const Case& c :
         {Case{30, {false, false, true, false}}, Case{25, {false, false, false, true}},
          Case{-1, {false, false, false, false}}, Case{35, {false, false, false, false}}}) {
        // The action does nothing here, so only the value given at construction decides which
        // button is checked.
        SettingActionRadioList list(
            kSlider, [](int64_t) {}, c.value);
        EXPECT_EQ(checks(list), c.checked) << "value " << c.value;
    }
}

TEST(SettingActionRadioList, ChoosingCallsTheActionAndLeavesTheSelectionToTheCaller) {
    std::vector<int64_t> chosen;
    SettingActionRadioList list(
        kSlider, [&](int64_t n) { chosen.push_back(n); }, 30);
    list.show();
    // Clicking LOW hands 50 to the action, but the check stays on HIGH because the list shows only
    // the value it was given.
    QTest::mouseClick(list.buttons()[0], Qt::LeftButton);
    EXPECT_EQ(chosen, std::vector<int64_t>{50});
    EXPECT_EQ(checks(list), (std::vector<bool>{false, false, true, false}));

    QTest::mouseClick(list.buttons()[2], Qt::LeftButton);  // already selected
    // A click on the option that already matches the value does not call the action, so chosen
    // still holds only the 50.
    EXPECT_EQ(chosen, std::vector<int64_t>{50});
    EXPECT_TRUE(list.buttons()[2]->isChecked());

    // refresh brings the new value and the action, as the owner does after the instrument answers;
    // only now does LOW become checked.
    list.refresh(50, [&](int64_t n) { chosen.push_back(n); });
    EXPECT_EQ(checks(list), (std::vector<bool>{true, false, false, false}));
}

TEST(SettingActionRadioList, WithoutActionIsDisabledButStillShowsTheSelection) {
    // With a null action every button is disabled, yet the value 40 still checks MID at index 1.
    SettingActionRadioList list(kSlider, nullptr, 40);
    for (auto* b : list.buttons()) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(list.buttons()[1]->isChecked());
}

TEST(SettingActionButton, WidthZeroFitsTheLabelOtherwiseExactWidth) {
    int presses = 0;
    SettingActionButton natural(QStringLiteral("GET CURRENT"), [&] { ++presses; });
    // The third argument, 150, fixes the width; `natural` has none and takes its size hint.
    SettingActionButton wide(
        QStringLiteral("SET READY"), [&] { ++presses; }, 150);
    natural.show();
    wide.show();
    EXPECT_EQ(wide.width(), 150);
    EXPECT_EQ(natural.width(), natural.sizeHint().width());
    QTest::mouseClick(&wide, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // Clearing the action disables the button, so the click that follows leaves presses at 1.
    wide.setAction(nullptr);
    EXPECT_FALSE(wide.isEnabled());
    QTest::mouseClick(&wide, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST(SettingCard, LockedHidesTheControlsAndGreysTheCard) {
    auto* button = new SettingActionButton(QStringLiteral("GET CURRENT"), [] {});
    // The last argument, true, makes the card start locked, which hides the button it was given.
    SettingCard card(QIcon(), QStringLiteral("Double Tap"), QStringLiteral("sub"), {button}, true);
    card.show();
    EXPECT_FALSE(button->isVisible());
    // The grey look is checked through a "locked" property on the first QWidget child that
    // findChild returns.
    EXPECT_TRUE(card.findChild<QWidget*>()->property("locked").toBool());
    card.setLocked(false);
    EXPECT_TRUE(button->isVisible());
}

TEST(SettingWifiList, DeleteHandsOverTheEntryUnchangedAndIsDisabledWithoutAction) {
    QStringList removed;
    // The trailing space in "Cave Net " shows that the entry reaches the callback exactly as
    // listed, without trimming.
    SettingWifiList list({QStringLiteral("Cave Net "), QStringLiteral("Base")},
                         [&](QString n) { removed.append(n); });
    list.show();
    auto buttons = list.findChildren<QToolButton*>(QStringLiteral("wifiDelete"));
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(removed, QStringList{QStringLiteral("Cave Net ")});

    list.refresh({QStringLiteral("Base")}, nullptr);
    // The event loop turns once before the recount, so the count of 1 reflects only the rebuilt
    // list with its single entry.
    QCoreApplication::processEvents();
    buttons = list.findChildren<QToolButton*>(QStringLiteral("wifiDelete"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_FALSE(buttons[0]->isEnabled());
}

TEST(SettingWifiActionButton, AddHandsOverNameAndPasswordThenClearsThem) {
    std::vector<std::pair<QString, QString>> added;
    SettingWifiActionButton row(QStringLiteral("ADD NEW"),
                                [&](QString n, QString p) { added.emplace_back(n, p); });
    row.show();
    auto* name = row.findChild<QLineEdit*>(QStringLiteral("wifiName"));
    auto* password = row.findChild<QLineEdit*>(QStringLiteral("wifiPassword"));
    auto* add = row.findChild<QPushButton*>(QStringLiteral("wifiAdd"));
    // The password field is masked.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    QTest::mouseClick(add, Qt::LeftButton);  // both empty: passed as they are
    // The leading space in " Camp 2" shows that the name is passed on without trimming.
    QTest::keyClicks(name, QStringLiteral(" Camp 2"));
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    row.setAction([&](QString n, QString p) { added.emplace_back(n, p); });  // a refresh
    // The typed text survives setAction, which the owner calls on every refresh.
    EXPECT_EQ(name->text(), " Camp 2");
    QTest::mouseClick(add, Qt::LeftButton);

    ASSERT_EQ(added.size(), 2u);
    // The first click with both fields empty still reaches the action, as two empty strings: the
    // row does not check its input.
    EXPECT_EQ(added[0], std::make_pair(QString(), QString()));
    EXPECT_EQ(added[1], std::make_pair(QStringLiteral(" Camp 2"), QStringLiteral("s3cret")));
    // After a successful add, both fields are emptied.
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());

    row.setAction(nullptr);
    // Without an action the add button is disabled.
    EXPECT_FALSE(add->isEnabled());
}

}  // namespace
}  // namespace quavin
