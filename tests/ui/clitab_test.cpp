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
    EXPECT_EQ(field->selectedText(), "getname");

    QTest::keyClicks(field, QStringLiteral("gettimeon"));  // typing still works while busy
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(field->text(), "gettimeon");
    EXPECT_EQ(device->emulator().commandLog().size(), sentBefore + 1);
}

// The command sent stays in the field, selected: the next command typed
// replaces it instead of being appended to it.
TEST_F(CliTabTest, TheNextCommandTypedReplacesTheOneSent) {
    openCli();
    auto* field = find<QLineEdit>("commandField");
    const auto sentBefore = device->emulator().commandLog().size();
    for (const char* command : {"listcommands", "getname", "eepromread 32"}) {
        QTest::keyClicks(field, QLatin1String(command));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QLatin1String(command));
        ASSERT_TRUE(idle());
    }
    const auto& log = device->emulator().commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(sentBefore), log.end()),
              (std::vector<std::string>{"listcommands", "getname", "eepromread 32"}));
}

// Down past the newest history entry empties the field, whether the field
// held the command just sent or the newest entry recalled.
TEST_F(CliTabTest, DownPastTheNewestEntryGivesAnEmptyField) {
    openCli();
    auto* field = find<QLineEdit>("commandField");
    for (const char* command : {"getname", "gettimeon"}) {
        field->setText(QLatin1String(command));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(idle());
    }
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "gettimeon");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "");

    field->setText(QStringLiteral("gettimeon"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    QTest::keyClick(field, Qt::Key_Up);  // from the command just sent
    EXPECT_EQ(field->text(), "gettimeon");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "getname");
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "");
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

// After every exchange the newest entry is in view, whatever its length:
// the log's range grows as its rows are laid out, after the exchange ended.
TEST_F(CliTabTest, TheNewestEntryIsInViewAfterEveryExchange) {
    openCli();
    auto* log = find<QListView>("cliLog");
    for (const char* command : {"listcommands", "getname", "listcommands", "eepromread 32",
                                "listcommands", "gettimeon", "getname", "listcommands"}) {
        SCOPED_TRACE(command);
        state->onExecuteCLICommand(QLatin1String(command));
        ASSERT_TRUE(idle());
        // The list lays its new rows out in later turns.
        const QModelIndex newest = log->model()->index(log->model()->rowCount() - 1, 0);
        auto* bar = log->verticalScrollBar();
        runUntil(
            [&] {
                const QRect shown = log->visualRect(newest);
                return log->viewport()->rect().intersects(shown) &&
                       shown.bottom() <= log->viewport()->rect().bottom() + 1 &&
                       bar->value() == bar->maximum();
            },
            std::chrono::seconds(5));
        const QRect shown = log->visualRect(newest);
        EXPECT_TRUE(log->viewport()->rect().intersects(shown));
        EXPECT_LE(shown.bottom(), log->viewport()->rect().bottom() + 1);
        EXPECT_EQ(bar->value(), bar->maximum());
        // No request is left over to pull the list to its end at the user's next scroll.
        EXPECT_FALSE(state->scrollToEnd);
    }
}

TEST_F(CliTabTest, TheNewestEntryIsInViewWhenTheTabIsOpenedAfterExchanges) {
    openCli();
    auto* log = find<QListView>("cliLog");
    auto* tabs = find<QTabWidget>("tabs");
    for (int round = 0; round < 3; ++round) {
        tabs->setCurrentIndex(1);
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            state->onExecuteCLICommand(QStringLiteral("listcommands"));
            ASSERT_TRUE(idle());
        }
        QCoreApplication::processEvents();
        tabs->setCurrentIndex(2);
        auto* bar = log->verticalScrollBar();
        runUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
                 std::chrono::seconds(5));
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "round " << round;
    }
}

// Rows laid out again (a narrower window wraps every answer onto more lines)
// change the range after the jump: a list that showed the end keeps it.
TEST_F(CliTabTest, AListShowingTheEndKeepsItWhenItsRowsAreLaidOutAgain) {
    openCli();
    auto* log = find<QListView>("cliLog");
    auto* bar = log->verticalScrollBar();
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    device->emulator().faults().byCommand["getname"].body = words + "\r\n";
    for (int i = 0; i < 12; ++i) {
        state->onExecuteCLICommand(QStringLiteral("getname"));
        ASSERT_TRUE(idle());
    }
    runUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); },
             std::chrono::seconds(5));
    ASSERT_EQ(bar->value(), bar->maximum());
    const int before = bar->maximum();
    window->resize(700, 800);
    // Until the narrower rows are laid out.
    runUntil([&] { return bar->maximum() > before && bar->value() == bar->maximum(); },
             std::chrono::seconds(5));
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled away by the user, it stays where it was left.
    bar->setValue(bar->maximum() / 2);
    const int left = bar->value();
    const int narrow = bar->maximum();
    window->resize(1280, 800);
    // Until the wider rows are laid out (fewer lines: a smaller range).
    runUntil([&] { return bar->maximum() < narrow; }, std::chrono::seconds(5));
    EXPECT_LT(bar->maximum(), narrow);
    EXPECT_NE(bar->value(), bar->maximum());
    EXPECT_LE(bar->value(), left);
}

}  // namespace
}  // namespace quavin::test
