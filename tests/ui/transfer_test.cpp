// A running download in the window: its progress line and Cancel button, Esc,
// closing the window, and the real file dialog of "readfile" cancelled.
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "datatab.h"
#include "qtsavedialog.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

class TransferTest : public WindowFixture {
protected:
    // A download slow enough to be seen running: 64-byte chunks with gaps.
    void startSlowDownload() {
        build();
        startAndShow();
        ASSERT_TRUE(idle());
        device->emulator().setSurveyMemory(sampleTransferBuffer(400, 20, 3));
        device->knobs().chunkSize = 64;
        device->knobs().gapPolls = 2;
        click("readData");
        ASSERT_TRUE(runUntil(
            [&] { return state->transferProgress && state->transferProgress->bytes > 1000; }));
        QCoreApplication::processEvents();
    }

    void expectCancelled() {
        EXPECT_FALSE(state->busy);
        EXPECT_FALSE(device->isOpen());
        EXPECT_FALSE(state->transferProgress);
        EXPECT_TRUE(state->sectionList.sections.empty());
        EXPECT_TRUE(state->cliLog.last().startsWith(QStringLiteral("getdata cancelled")))
            << state->cliLog.last().toStdString();
    }
};

TEST_F(TransferTest, ADownloadShowsItsProgressAndCancelEndsIt) {
    startSlowDownload();
    auto* progress = find<QLabel>("transferProgress");
    EXPECT_TRUE(shown(progress));
    EXPECT_TRUE(progress->text().startsWith(QStringLiteral("Reading from the Quavin: ")))
        << progress->text().toStdString();
    EXPECT_TRUE(progress->text().contains(QStringLiteral("/s, 0:0")))
        << progress->text().toStdString();
    EXPECT_TRUE(shown(find<QPushButton>("cancelTransfer")));
    screenshot("data-tab-downloading");

    click("cancelTransfer");
    expectCancelled();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(progress));
    EXPECT_TRUE(find<QToolButton>("readData")->isEnabled());

    device->knobs() = {};  // a new download afterwards works
    click("readData");
    ASSERT_TRUE(idle());
    EXPECT_EQ(state->sectionList.sections.size(), 400u);
}

TEST_F(TransferTest, EscCancelsTheDownload) {
    startSlowDownload();
    find<QListView>("sectionList")->setFocus();
    QTest::keyClick(find<QListView>("sectionList"), Qt::Key_Escape);
    expectCancelled();
}

TEST_F(TransferTest, ClosingTheWindowCancelsTheDownloadAtOnce) {
    startSlowDownload();
    QElapsedTimer timer;
    timer.start();
    window->close();
    EXPECT_LT(timer.elapsed(), 500);
    expectCancelled();
    window.reset();  // as the application ends: the window first, then the state
    state.reset();   // nothing left to resume
    runUntil([] { return false; }, std::chrono::milliseconds(50));
}

// "readfile" with the window's real save dialog, cancelled: the exchange ends,
// its port is closed, nothing is written and the window is usable at once.
TEST_F(TransferTest, ReadfileWithItsDialogCancelledLeavesTheWindowUsable) {
    QtSaveDialog realDialog;
    device = &backend.addInstrument({kPort, "Nano RP2040 Connect", "SN-1"});
    state = std::make_unique<MyHomePageState>(backend, realDialog);
    window = std::make_unique<MyHomePage>(*state);
    realDialog.setWindow(window.get());
    startAndShow();
    ASSERT_TRUE(idle());
    for (const bool byEsc : {false, true}) {
        state->onExecuteCLICommand(QStringLiteral("readfile"));
        QFileDialog* fileDialog = nullptr;
        ASSERT_TRUE(runUntil([&] {
            fileDialog = window->findChild<QFileDialog*>();
            return fileDialog != nullptr && fileDialog->isVisible();
        }));
        EXPECT_FALSE(device->isOpen()) << "the port is closed before the dialog";
        if (byEsc) {
            QTest::keyClick(fileDialog, Qt::Key_Escape);
        } else {
            fileDialog->reject();
        }
        ASSERT_TRUE(runUntil([&] { return !state->busy; }, std::chrono::seconds(5)));
        QCoreApplication::processEvents();
        EXPECT_FALSE(device->isOpen());
        EXPECT_TRUE(find<QToolButton>("readData")->isEnabled());
    }
    // The next exchange runs as usual.
    state->onExecuteCLICommand(QStringLiteral("getname"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(device->emulator().commandLog().back(), "getname");
}

// Once its window is gone, the dialog opens nothing and answers "cancelled".
TEST(QtSaveDialogTest, OpensNothingOnceItsWindowIsGone) {
    QtSaveDialog dialog;
    auto window = std::make_unique<QWidget>();
    dialog.setWindow(window.get());
    window.reset();
    std::optional<QString> path = QStringLiteral("x");
    ASSERT_TRUE(
        runTask(dialog.chooseSavePath(QStringLiteral("Save")), path, std::chrono::seconds(2))
            .finished);
    EXPECT_FALSE(path);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
}  // namespace quavin::test
