// The main window frame: the not-detected layout, the status area from the
// first frame to the identity reads, and the fall back to not detected.
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>

#include "inkdropindicator.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

class MainWindowTest : public WindowFixture {};

TEST_F(MainWindowTest, WithoutInstrumentShowsTitleVersionStatusInstructionAndItsTwoWaysOn) {
    build(/*withInstrument=*/false);
    startAndShow();
    ASSERT_TRUE(runUntil([&] { return text("version") == "1.2.3"; }, std::chrono::seconds(5)));

    EXPECT_EQ(window->windowTitle(), "QUavin Link");
    EXPECT_EQ(text("title"), "QUavin Link");
    EXPECT_TRUE(find<QLabel>("notDetected")->isVisible());
    EXPECT_EQ(text("notDetected"), "Quavin Not detected");
    EXPECT_FALSE(find<QWidget>("connectedStatus")->isVisible());
    EXPECT_TRUE(find<QLabel>("instruction")->isVisible());
    EXPECT_EQ(text("instruction"), "Connect the Quavin to your computer");
    EXPECT_FALSE(find<QTabWidget>("tabs")->isVisible());
    // The only controls: the page's Retry and opening a saved download.
    QStringList buttons;
    for (auto* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (qobject_cast<QAbstractButton*>(w)) buttons.append(w->objectName());
        EXPECT_EQ(qobject_cast<QLineEdit*>(w), nullptr) << "a visible field";
    }
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"pageOpen", "pageRetry"}));
    state->setState([&] { state->linkStatus = {LinkProblem::NotFound, {}}; });
    QCoreApplication::processEvents();
    EXPECT_EQ(text("pageReason"), describeLinkStatus(state->linkStatus));
    screenshot("not-detected");
}

TEST_F(MainWindowTest, FirstFrameIsBusyWithoutNameThenShowsIdentity) {
    build();
    startAndShow();
    // The search and the first exchange start before the first frame.
    EXPECT_TRUE(state->busy);
    EXPECT_TRUE(find<InkDropIndicator>("busyIndicator")->isVisible());
    EXPECT_EQ(text("connectedLine"), "[] Connected on /dev/ttyACM0");
    EXPECT_EQ(text("countersLine"), " ON: 0 min - Survey: 0 min");
    EXPECT_TRUE(find<QTabWidget>("tabs")->isVisible());
    EXPECT_EQ(find<QTabWidget>("tabs")->currentIndex(), 0);

    ASSERT_TRUE(runUntil([&] { return state->timeSurvey != 0 && !state->busy; }));
    // The window refreshes at the next turn of the event loop.
    ASSERT_TRUE(
        runUntil([&] { return text("countersLine") == " ON: 5321 min - Survey: 1234 min"; }));
    EXPECT_EQ(text("connectedLine"), "[Quavin-01] Connected on /dev/ttyACM0");
    EXPECT_EQ(text("serialLine"), " SN SN-0042");
    EXPECT_EQ(text("countersLine"), " ON: 5321 min - Survey: 1234 min");
    EXPECT_FALSE(find<InkDropIndicator>("busyIndicator")->isVisible());
    auto* tabs = find<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Data");
    EXPECT_EQ(tabs->tabText(1), "Settings");
    EXPECT_EQ(tabs->tabText(2), "CLI");
}

TEST_F(MainWindowTest, PortWithoutUsbSerialShowsNull) {
    build(true, /*serial=*/nullptr);
    startAndShow();
    ASSERT_TRUE(idle());
    EXPECT_EQ(text("serialLine"), " SN null");
}

TEST_F(MainWindowTest, PortThatCannotBeOpenedBringsBackTheNotDetectedPageUntilRetried) {
    build();
    startAndShow();
    ASSERT_NO_FATAL_FAILURE(connectThenLoseThePort());

    EXPECT_EQ(state->cliLog.last(), "Error Opening Port");
    EXPECT_TRUE(find<QLabel>("notDetected")->isVisible());
    EXPECT_FALSE(find<QWidget>("connectedStatus")->isVisible());
    EXPECT_TRUE(find<QLabel>("instruction")->isVisible());
    EXPECT_FALSE(find<QTabWidget>("tabs")->isVisible());

    // The port is back: Retry looks again and the tabs return.
    device->knobs().refuseOpen = false;
    click("pageRetry");
    ASSERT_TRUE(runUntil([&] { return state->connected && !state->busy; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<QTabWidget>("tabs")->isVisible());
}

}  // namespace
}  // namespace quavin::test
