// The main window after the cable is pulled in the middle of a download: it
// stays usable with the sections that arrived whole, and falls back to the
// not-detected layout once the port can no longer be opened.
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "transferencoder.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

class MainWindowFaultsTest : public WindowFixture {};

TEST_F(MainWindowFaultsTest, CablePulledMidDownloadThenThePortIsGone) {
    build();
    const auto sections = sampleSurvey(4, 6, 5);
    const std::size_t firstTwo = encodeSections({sections[0], sections[1]}, 5).size();
    device->emulator().setSurveyMemory(encodeSections(sections, 5));
    device->knobs().chunkSize = 64;
    startAndShow();
    ASSERT_TRUE(idle());
    ASSERT_EQ(state->timeSurvey, 1234);
    device->knobs().pullCable = CablePull{"getdata", firstTwo + 9};

    click("readData");
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_TRUE(state->cliLog.last().startsWith("Error ")) << state->cliLog.last().toStdString();
    EXPECT_TRUE(shown(find<QTabWidget>("tabs")));
    EXPECT_FALSE(shown(find<QLabel>("instruction")));
    for (const char* button : {"readData", "saveDmp", "exportXls"}) {
        EXPECT_TRUE(find<QToolButton>(button)->isEnabled()) << button;
    }
    EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), 2);
    screenshot("cable-pulled-mid-download");

    click("readData");
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(state->cliLog.last(), "Error Opening Port");
    EXPECT_TRUE(shown(find<QLabel>("notDetected")));
    EXPECT_TRUE(shown(find<QPushButton>("retry")));
    // The sections already listed stay in view; the instrument's tabs are off.
    EXPECT_FALSE(shown(find<QLabel>("instruction")));
    auto* tabs = find<QTabWidget>("tabs");
    EXPECT_TRUE(shown(tabs));
    EXPECT_FALSE(tabs->isTabEnabled(1));
    EXPECT_FALSE(tabs->isTabEnabled(2));
    EXPECT_EQ(find<QListView>("sectionList")->model()->rowCount(), 2);
    screenshot("cable-pulled-port-gone");
}

}  // namespace
}  // namespace quavin::test
