// The CLI tab: Enter sends only while idle and keeps the text; the log grows
// by inserted rows and follows the end once per finished exchange.
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>

#include "clientrydelegate.h"
#include "clitab.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

class CliTabTest : public WindowFixture {
protected:
    void openCli() {
        build();
        startAndShow();
        ASSERT_TRUE(idle());
        find<QTabWidget>("tabs")->setCurrentIndex(2);
        QCoreApplication::processEvents();
    }
};

TEST_F(CliTabTest, FieldIsFocusedAndLogStartsWithTheEmptyEntry) {
    openCli();
    auto* field = find<QLineEdit>("commandField");
    EXPECT_EQ(field->placeholderText(), "[Enter Command or type listcommands]");
    EXPECT_TRUE(field->hasFocus() || QApplication::focusWidget() == field ||
                window->focusWidget() == field);
    auto* log = find<QListView>("cliLog");
    ASSERT_GT(log->model()->rowCount(), 1);
    EXPECT_EQ(log->model()->index(0, 0).data().toString(), QString());
}

TEST_F(CliTabTest, EnterSendsWhileIdleKeepsTheTextAndDoesNothingWhileBusy) {
    openCli();
    auto* field = find<QLineEdit>("commandField");
    const auto sentBefore = device->emulator().commandLog().size();
    field->setText(QStringLiteral("getname"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(state->busy);
    EXPECT_EQ(field->text(), "getname");

    QTest::keyClicks(field, QStringLiteral("x"));  // typing still works while busy
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(field->text(), "getnamex");
    EXPECT_EQ(device->emulator().commandLog().size(), sentBefore + 1);
}

TEST_F(CliTabTest, UpAndDownRecallEarlierCommandsAndTheDraft) {
    openCli();
    auto* field = find<QLineEdit>("commandField");
    for (const char* command : {"getname", "gettimeon", "gettimeon"}) {
        field->setText(QLatin1String(command));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(idle());
    }
    field->setText(QStringLiteral("draft"));
    // A repeated command is kept once; the oldest stays at the top.
    const std::pair<Qt::Key, const char*> steps[] = {
        {Qt::Key_Up, "gettimeon"},   {Qt::Key_Up, "getname"}, {Qt::Key_Up, "getname"},
        {Qt::Key_Down, "gettimeon"}, {Qt::Key_Down, "draft"}, {Qt::Key_Down, "draft"},
    };
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(field, key);
        EXPECT_EQ(field->text(), QLatin1String(expected));
    }
}

TEST(CliEntryKind, CommandsAnswersAndErrorsAreToldApart) {
    using Kind = CliEntryDelegate::Kind;
    const std::pair<const char*, Kind> cases[] = {
        {"getname", Kind::Command},
        {"eepromwrite 32 255", Kind::Command},
        {"Quavin-01\r\n", Kind::Answer},
        {"getname\r\ngettimeon\r\n", Kind::Answer},
        {"", Kind::Answer},
        {"Error Opening Port", Kind::Error},
        {"Error writing /x.dmp: Permission denied", Kind::Error},
    };
    for (const auto& [entry, kind] : cases)
        EXPECT_EQ(CliEntryDelegate::kindOf(QLatin1String(entry)), kind) << entry;
}

TEST_F(CliTabTest, LogGrowsByInsertedRowsAndFollowsTheEnd) {
    openCli();
    auto* log = find<QListView>("cliLog");
    QSignalSpy inserted(log->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(log->model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 6; ++i) {
        state->onExecuteCLICommand(QStringLiteral("listcommands"));
        ASSERT_TRUE(idle());
    }
    QCoreApplication::processEvents();
    EXPECT_GT(inserted.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(log->model()->rowCount(), state->cliLog.size());
    auto* bar = log->verticalScrollBar();
    ASSERT_TRUE(runUntil([&] { return bar->maximum() > 0 && !state->scrollToEnd; },
                         std::chrono::seconds(5)));
    EXPECT_EQ(bar->value(), bar->maximum());

    // Without a finished exchange the list stays where the user put it.
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    screenshot("cli-tab");
}

}  // namespace
}  // namespace quavin::test
