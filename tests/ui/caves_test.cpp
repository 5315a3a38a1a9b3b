// Caves in the window, on a real library file and the real cavern: a cave
// made from sections chosen in the Library tab opens in the cave page; the
// Caves tab lists and opens it; the section page's station menu joins a
// station through the picker; a section in no cave says so.
#include <gtest/gtest.h>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "cavedocument.h"
#include "cavestab.h"
#include "cavestore.h"
#include "caveview.h"
#include "datatab.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "librarymodel.h"
#include "libraryservice.h"
#include "librarytab.h"
#include "messagebar.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "sectionview.h"
#include "sectionviewcanvas.h"
#include "stationpicker.h"
#include "taskrunner.h"

namespace quavin {
namespace {

class CavesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    InProcessBackend backend;  // no instrument: caves need none
    NoSaveDialog dialog;
    std::unique_ptr<LibraryKeeper> keeper;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> window;
    LibraryTab* library = nullptr;

    void SetUp() override {
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        {
            Library filling(path.toStdString());
            const std::vector<uint8_t> bytes = sampleTransferBuffer(8, 6, 2024);
            DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2024;
            filling.importDownload(input);
        }
        keeper = std::make_unique<LibraryKeeper>(path);
        state = std::make_unique<MyHomePageState>(backend, dialog);
        window = std::make_unique<MyHomePage>(*state);
        library = window->addLibraryTab(*keeper);
        window->resize(1280, 800);
        window->show();
        tabs()->setCurrentWidget(library);
        settleLibrary();
    }

    // Runs the window until what it asked of the library came back.
    void settleLibrary() {
        const auto idle = [this] {
            return !library->loading() && !window->cavesTab()->loading() &&
                   keeper->service().pending() == 0;
        };
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            test::runUntil(idle, std::chrono::seconds(20));
        }
    }

    QTabWidget* tabs() const { return window->findChild<QTabWidget*>(QStringLiteral("tabs")); }

    // Chooses the first `count` section rows of the Library tab.
    void chooseSections(int count) {
        QTreeView* tree = library->tree();
        tree->clearSelection();
        int chosen = 0;
        for (int row = 0; row < library->model().rowCount() && chosen < count; ++row) {
            const QModelIndex index = library->model().index(row, 0);
            if (!library->model().sectionAt(index)) continue;
            tree->selectionModel()->select(index,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            ++chosen;
        }
        ASSERT_EQ(chosen, count);
    }

    bool caveReady() {
        return test::runUntil(
            [this] {
                return window->caveDocument()->status() == CaveDocument::Status::Ready ||
                       window->caveDocument()->status() == CaveDocument::Status::Failed;
            },
            std::chrono::seconds(60));
    }

    QString message() const { return state->message ? state->message->text : QString(); }

    // Runs the window until the open cave shows one join with every section
    // connected through it, processed.
    bool showsOneJoinConnected() {
        return test::runUntil(
            [this] {
                const CaveDocument& document = *window->caveDocument();
                return document.status() == CaveDocument::Status::Ready &&
                       document.cave().joins.size() == 1u && document.result() &&
                       document.result()->unconnectedSections.empty();
            },
            std::chrono::seconds(60));
    }

    // Runs the window until a task of a tab (on the library's worker) ends.
    template <typename T>
    T finish(QCoro::Task<T> task) {
        T result{};
        EXPECT_TRUE(test::runTask(std::move(task), result, std::chrono::seconds(30)).finished);
        return result;
    }
};

TEST_F(CavesTest, ACaveMadeFromChosenSectionsOpensInTheCavePage) {
    chooseSections(3);
    const int64_t id =
        finish(library->makeCaveFromSelection(QStringLiteral("Grotte Rouge"), false));
    ASSERT_NE(id, 0) << message().toStdString();
    EXPECT_EQ(message(), QStringLiteral("Made the cave Grotte Rouge of 3 sections"));
    ASSERT_TRUE(caveReady());
    settleLibrary();
    auto* body = window->findChild<QStackedWidget*>(QStringLiteral("body"));
    EXPECT_EQ(body->currentWidget(), window->caveView());
    EXPECT_EQ(window->caveDocument()->status(), CaveDocument::Status::Ready)
        << window->caveDocument()->problem().toStdString();
    EXPECT_EQ(window->caveView()->findChild<QLabel*>(QStringLiteral("caveTitle"))->text(),
              QStringLiteral("Grotte Rouge"));
    // No joins yet: all but one section hang on their own, and the page says so.
    const QString notices =
        window->caveView()->findChild<QLabel*>(QStringLiteral("caveNotices"))->text();
    EXPECT_TRUE(notices.contains(QStringLiteral("Not connected"))) << notices.toStdString();

    // Back lands on the Caves tab, which lists the cave; opening it from there works too.
    emit window->caveView()->closed();
    settleLibrary();
    EXPECT_EQ(tabs()->currentWidget(), window->cavesTab());
    QTreeWidget* list = window->cavesTab()->list();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Grotte Rouge"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("3"));
    list->setCurrentItem(list->topLevelItem(0));
    emit list->itemActivated(list->topLevelItem(0), 0);
    ASSERT_TRUE(caveReady());
    EXPECT_EQ(body->currentWidget(), window->caveView());

    // Adding the same sections again adds nothing, and says so.
    tabs()->setCurrentWidget(library);
    chooseSections(4);
    ASSERT_TRUE(finish(library->addSelectionToCave(id, QStringLiteral("Grotte Rouge"), false)));
    EXPECT_EQ(message(), QStringLiteral("Added 1 section to Grotte Rouge (3 were already there)"));
    // A name taken is refused with the reason.
    EXPECT_EQ(finish(library->makeCaveFromSelection(QStringLiteral("grotte rouge"), false)), 0);
    EXPECT_TRUE(message().startsWith(QStringLiteral("Could not make the cave: ")));
}

// Another program (`quavin cave join`, another window) changes the library
// while the cave page is open: the page reads the cave again and shows the
// join; the Caves tab lists another program's new cave while shown.
TEST_F(CavesTest, TheCavePageAndTheCavesTabFollowAnotherProgram) {
    chooseSections(2);
    const int64_t id = finish(library->makeCaveFromSelection(QStringLiteral("Followed"), false));
    ASSERT_NE(id, 0) << message().toStdString();
    ASSERT_TRUE(caveReady());
    settleLibrary();
    ASSERT_EQ(window->caveDocument()->status(), CaveDocument::Status::Ready);
    const cave::Cave shown = window->caveDocument()->cave();
    ASSERT_EQ(shown.sections.size(), 2u);
    ASSERT_TRUE(shown.joins.empty());
    auto* notices = window->caveView()->findChild<QLabel*>(QStringLiteral("caveNotices"));
    ASSERT_TRUE(notices->text().contains(QStringLiteral("Not connected")));
    keeper->service().setWatching(true, 50);

    const std::string path = dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    const cave::StationRef from{shown.sections[1].sectionId, 0};
    const cave::StationRef onto{shown.sections[0].sectionId, 2};
    {
        Library other(path);
        CaveStore(other).addJoin(id, from, onto);
    }
    EXPECT_TRUE(showsOneJoinConnected()) << window->caveDocument()->statusText().toStdString();
    ASSERT_EQ(window->caveDocument()->cave().joins.size(), 1u);
    EXPECT_EQ(window->caveDocument()->cave().joins[0].a, from);
    EXPECT_EQ(window->caveDocument()->cave().joins[0].b, onto);
    QCoreApplication::processEvents();
    EXPECT_FALSE(notices->text().contains(QStringLiteral("Not connected")))
        << notices->text().toStdString();

    // Back on the Caves tab: a cave another program makes shows in the list.
    emit window->caveView()->closed();
    settleLibrary();
    ASSERT_EQ(tabs()->currentWidget(), window->cavesTab());
    ASSERT_EQ(window->cavesTab()->list()->topLevelItemCount(), 1);
    {
        Library other(path);
        CaveStore(other).createCave("Made elsewhere");
    }
    EXPECT_TRUE(test::runUntil([&] { return window->cavesTab()->list()->topLevelItemCount() == 2; },
                               std::chrono::seconds(10)));
    // Made while the tab is hidden: read when it is shown again.
    tabs()->setCurrentWidget(library);
    settleLibrary();
    {
        Library other(path);
        CaveStore(other).createCave("Made while hidden");
    }
    test::runUntil([&] { return false; }, std::chrono::milliseconds(300));
    tabs()->setCurrentWidget(window->cavesTab());
    EXPECT_TRUE(test::runUntil([&] { return window->cavesTab()->list()->topLevelItemCount() == 3; },
                               std::chrono::seconds(10)));
}

TEST_F(CavesTest, TheSectionPageJoinsAStationThroughThePicker) {
    chooseSections(2);
    const int64_t id = finish(library->makeCaveFromSelection(QStringLiteral("Picker cave"), false));
    ASSERT_NE(id, 0);
    ASSERT_TRUE(caveReady());
    emit window->caveView()->closed();
    settleLibrary();

    // The second chosen section on its own page, as a click on its card opens it.
    tabs()->setCurrentWidget(library);
    chooseSections(2);
    ASSERT_TRUE(finish(library->openSelected()));
    emit window->dataTab()->sectionOpened(1);
    settleLibrary();
    SectionView* page = window->sectionView();
    SectionCanvas* plan = page->plan();
    const ProjectedStation& first = page->projection().stations[0];
    QMenu* menu = page->stationMenu(*plan, plan->toScreen(first.east, first.north).toPoint());
    ASSERT_NE(menu, nullptr);
    auto* join = menu->findChild<QAction*>(QStringLiteral("joinStation"));
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->text(), QStringLiteral("Join to a station of another section\u2026"));
    join->trigger();
    menu->close();
    settleLibrary();

    auto* picker = window->findChild<StationPicker*>(QStringLiteral("stationPicker"));
    ASSERT_NE(picker, nullptr) << message().toStdString();
    const int all = picker->shownCount();
    EXPECT_GE(all, 3);
    // The filter narrows to one station of the other section.
    const auto cave = window->caveDocument()->cave();
    const QString other = QString::fromStdString(cave.sections[0].surveyName);
    picker->filter()->setText(other + QStringLiteral(".2"));
    ASSERT_EQ(picker->shownCount(), 1);
    QDir().mkpath(QStringLiteral(QUAVIN_BINARY_DIR) + QStringLiteral("/screenshots"));
    picker->grab().save(QStringLiteral(QUAVIN_BINARY_DIR) +
                        QStringLiteral("/screenshots/join-picker.png"));
    picker->choose(0);
    // The two stations' depths may disagree: the page then asks first, and the caver joins.
    QCoreApplication::processEvents();
    if (auto* question = window->findChild<QMessageBox*>(QStringLiteral("sectionJoinQuestion")))
        question->button(QMessageBox::Yes)->click();
    settleLibrary();
    const QString joined = QString::fromStdString(cave.sections[1].surveyName) +
                           QStringLiteral(".0 to ") + other + QStringLiteral(".2");
    EXPECT_EQ(message(), QStringLiteral("Joined %1 in the cave Picker cave").arg(joined));
    ASSERT_TRUE(caveReady());
    ASSERT_EQ(window->caveDocument()->cave().joins.size(), 1u);
    EXPECT_EQ(window->caveDocument()->cave().joins[0].b,
              (cave::StationRef{cave.sections[0].sectionId, 2}));
    EXPECT_TRUE(window->caveDocument()->result()->unconnectedSections.empty());
}

TEST_F(CavesTest, TheCavesTabMakesAnEmptyCaveByName) {
    tabs()->setCurrentWidget(window->cavesTab());
    settleLibrary();
    EXPECT_NE(finish(window->cavesTab()->makeCave(QStringLiteral("  Empty cave "))), 0);
    settleLibrary();
    EXPECT_EQ(message(), QStringLiteral("Made the cave Empty cave"));
    ASSERT_EQ(window->cavesTab()->list()->topLevelItemCount(), 1);
    EXPECT_EQ(window->cavesTab()->list()->topLevelItem(0)->text(1), QStringLiteral("0"));
    // A name taken (in any letter case) or no name at all: refused, with the reason.
    for (const QString& name : {QStringLiteral("EMPTY CAVE"), QStringLiteral("   ")}) {
        EXPECT_EQ(finish(window->cavesTab()->makeCave(name)), 0) << name.toStdString();
        EXPECT_TRUE(message().startsWith(QStringLiteral("Could not make the cave: ")))
            << message().toStdString();
    }
    EXPECT_EQ(window->cavesTab()->list()->topLevelItemCount(), 1);
}

// The caver names a new cave on the Caves tab with a name already taken: the
// refusal is said on the Caves tab, where they acted, not on the Data tab.
// A result that is not an error fades; a refusal waits for the caver.
TEST_F(CavesTest, ARefusalOnTheCavesTabIsSaidThereAndAResultFades) {
    tabs()->setCurrentWidget(window->cavesTab());
    settleLibrary();
    ASSERT_NE(finish(window->cavesTab()->makeCave(QStringLiteral("Grotte Rouge"))), 0);
    auto* bar = window->cavesTab()->findChild<MessageBar*>(QStringLiteral("cavesMessage"));
    ASSERT_NE(bar, nullptr);
    auto* dataBar = window->dataTab()->findChild<MessageBar*>(QStringLiteral("messageBar"));
    ASSERT_NE(dataBar, nullptr);

    QTest::mouseClick(window->cavesTab()->findChild<QPushButton*>(QStringLiteral("newCave")),
                      Qt::LeftButton);
    auto* dialog = window->cavesTab()->findChild<QInputDialog*>(QStringLiteral("newCaveName"));
    ASSERT_NE(dialog, nullptr);
    dialog->setTextValue(QStringLiteral("grotte rouge"));
    dialog->accept();
    settleLibrary();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Could not make the cave: ")))
        << bar->text().toStdString();
    EXPECT_EQ(bar->property("kind").toInt(), int(UserMessage::Kind::Error));
    EXPECT_TRUE(dataBar->isHidden());
    tabs()->setCurrentWidget(window->dataTab());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dataBar->isVisible()) << dataBar->text().toStdString();
    tabs()->setCurrentWidget(window->cavesTab());
    EXPECT_EQ(window->cavesTab()->list()->topLevelItemCount(), 1);

    bar->setFadeAfter(100);
    test::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(bar->isVisible()) << "a refusal stays until the caver acts again";
    ASSERT_NE(finish(window->cavesTab()->makeCave(QStringLiteral("Grotte Bleue"))), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("Made the cave Grotte Bleue"));
    EXPECT_TRUE(test::runUntil([&] { return !bar->isVisible(); }, std::chrono::seconds(5)));
}

// On the Library tab too: a cave made from chosen sections is said on the
// cave page it opens; a name taken is refused on the Library tab.
TEST_F(CavesTest, TheLibraryTabSaysARefusalWhereTheCaverActed) {
    chooseSections(2);
    ASSERT_NE(finish(library->makeCaveFromSelection(QStringLiteral("Grotte Rouge"), false)), 0);
    ASSERT_TRUE(caveReady());
    QCoreApplication::processEvents();
    auto* caveBar = window->caveView()->findChild<MessageBar*>(QStringLiteral("caveMessage"));
    ASSERT_NE(caveBar, nullptr);
    EXPECT_TRUE(caveBar->isVisible());
    EXPECT_EQ(caveBar->text(), QStringLiteral("Made the cave Grotte Rouge of 2 sections"));

    emit window->caveView()->closed();
    tabs()->setCurrentWidget(library);
    settleLibrary();
    chooseSections(1);
    EXPECT_EQ(finish(library->makeCaveFromSelection(QStringLiteral("GROTTE ROUGE"), false)), 0);
    QCoreApplication::processEvents();
    auto* bar = library->findChild<MessageBar*>(QStringLiteral("libraryMessage"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Could not make the cave: ")))
        << bar->text().toStdString();
    EXPECT_TRUE(
        window->dataTab()->findChild<MessageBar*>(QStringLiteral("messageBar"))->isHidden());
}

// PROCESS AGAIN processes the cave as the library holds it now: a join made
// by another window on the same file since the cave was read is in it, with
// no watching of the file to bring it in.
TEST_F(CavesTest, ProcessAgainReadsWhatTheLibraryHoldsNow) {
    chooseSections(2);
    const int64_t id = finish(library->makeCaveFromSelection(QStringLiteral("Again"), false));
    ASSERT_NE(id, 0) << message().toStdString();
    ASSERT_TRUE(caveReady());
    settleLibrary();
    const cave::Cave shown = window->caveDocument()->cave();
    ASSERT_EQ(shown.sections.size(), 2u);
    ASSERT_TRUE(shown.joins.empty());

    const cave::StationRef from{shown.sections[1].sectionId, 0};
    const cave::StationRef onto{shown.sections[0].sectionId, 2};
    {
        LibraryService other(dir.filePath(QStringLiteral("library.sqlite")));
        other.wait([&](LibraryContext& context) { context.caves.addJoin(id, from, onto); });
    }
    auto* process = window->caveView()->findChild<QPushButton*>(QStringLiteral("caveProcess"));
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->isEnabled());
    QTest::mouseClick(process, Qt::LeftButton);
    EXPECT_TRUE(showsOneJoinConnected()) << window->caveDocument()->statusText().toStdString();
    ASSERT_EQ(window->caveDocument()->cave().joins.size(), 1u);
    EXPECT_EQ(window->caveDocument()->cave().joins[0].a, from);
}

// Cave edits are undone like corrections: on the cave page and the Caves tab
// Ctrl+Z and the Edit menu name the latest cave edit, whoever made it, and
// take it back in the library; elsewhere they stay the corrections'. The
// history is the library's, so it survives a restart of the window.
TEST_F(CavesTest, CaveEditsAreUndoneFromTheCavePageAndTheCavesTab) {
    chooseSections(2);
    const int64_t id =
        finish(library->makeCaveFromSelection(QStringLiteral("Grotte Rouge"), false));
    ASSERT_NE(id, 0) << message().toStdString();
    ASSERT_TRUE(caveReady());
    settleLibrary();
    const cave::Cave shown = window->caveDocument()->cave();
    const QString from = QString::fromStdString(shown.sections[1].surveyName) + ".0";
    const QString onto = QString::fromStdString(shown.sections[0].surveyName) + ".2";
    const QString join = QStringLiteral("join %1 = %2 in Grotte Rouge").arg(from, onto);
    const auto storedJoins = [&] {
        Library file(dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        return CaveStore(file).load(id).joins.size();
    };
    const auto joinsOnShow = [&](std::size_t joins) {
        return test::runUntil(
            [&] {
                const CaveDocument& document = *window->caveDocument();
                return document.status() == CaveDocument::Status::Ready &&
                       document.cave().joins.size() == joins;
            },
            std::chrono::seconds(60));
    };
    // The caver said yes to the page's join question.
    emit window->caveView()->joinRequested(
        cave::Join{0, {shown.sections[1].sectionId, 0}, {shown.sections[0].sectionId, 2}});
    ASSERT_TRUE(joinsOnShow(1));
    settleLibrary();
    QCoreApplication::processEvents();

    auto* menu = window->caveView()->findChild<QMenu*>(QStringLiteral("caveEditMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* undo = menu->actions()[0];
    QAction* redo = menu->actions()[1];
    EXPECT_EQ(undo->text(), QStringLiteral("Undo ") + join);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    auto* bar = window->caveView()->findChild<MessageBar*>(QStringLiteral("caveMessage"));
    ASSERT_NE(bar, nullptr);
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_TRUE(joinsOnShow(0));
    settleLibrary();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedJoins(), 0u);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("Undone: ") + join + QLatin1Char('.'));
    EXPECT_EQ(redo->text(), QStringLiteral("Redo ") + join);
    EXPECT_TRUE(undo->text().contains(QStringLiteral("Grotte Rouge")))
        << undo->text().toStdString();
    EXPECT_FALSE(undo->text().contains(QStringLiteral("join"))) << undo->text().toStdString();

    redo->trigger();
    ASSERT_TRUE(joinsOnShow(1));
    settleLibrary();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedJoins(), 1u);
    EXPECT_EQ(bar->text(), QStringLiteral("Redone: ") + join + QLatin1Char('.'));

    // Away from the caves Undo is the corrections' (none here); back on the
    // Caves tab, the caves' again.
    emit window->caveView()->closed();
    settleLibrary();
    tabs()->setCurrentWidget(window->dataTab());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->undoAction()->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(window->undoAction()->isEnabled());
    tabs()->setCurrentWidget(window->cavesTab());
    settleLibrary();
    EXPECT_EQ(window->undoAction()->text(), QStringLiteral("Undo ") + join);
    auto* tabMenu = window->cavesTab()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(tabMenu, nullptr);
    EXPECT_TRUE(tabMenu->actions().contains(window->undoAction()));

    // Another program's edit (the tool, another window) is the one Undo names.
    keeper->service().setWatching(true, 50);
    {
        Library other(dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        CaveStore(other).renameCave(id, "Grotte Noire");
    }
    EXPECT_TRUE(test::runUntil(
        [&] {
            return window->undoAction()->text() ==
                   QStringLiteral("Undo rename cave Grotte Rouge to Grotte Noire");
        },
        std::chrono::seconds(10)))
        << window->undoAction()->text().toStdString();

    // A restart: the new window undoes the same history, from the Caves tab.
    window.reset();
    keeper = std::make_unique<LibraryKeeper>(dir.filePath(QStringLiteral("library.sqlite")));
    window = std::make_unique<MyHomePage>(*state);
    library = window->addLibraryTab(*keeper);
    window->show();
    tabs()->setCurrentWidget(window->cavesTab());
    settleLibrary();
    EXPECT_TRUE(test::runUntil(
        [&] {
            return window->undoAction()->text() ==
                   QStringLiteral("Undo rename cave Grotte Rouge to Grotte Noire");
        },
        std::chrono::seconds(10)))
        << window->undoAction()->text().toStdString();
    window->undoAction()->trigger();
    settleLibrary();
    EXPECT_TRUE(test::runUntil(
        [&] { return window->undoAction()->text() == QStringLiteral("Undo ") + join; },
        std::chrono::seconds(10)))
        << window->undoAction()->text().toStdString();
    QCoreApplication::processEvents();
    auto* cavesBar = window->cavesTab()->findChild<MessageBar*>(QStringLiteral("cavesMessage"));
    EXPECT_TRUE(cavesBar->isVisible());
    EXPECT_EQ(cavesBar->text(),
              QStringLiteral("Undone: rename cave Grotte Rouge to Grotte Noire."));
    EXPECT_TRUE(test::runUntil(
        [&] {
            QTreeWidget* list = window->cavesTab()->list();
            return list->topLevelItemCount() == 1 &&
                   list->topLevelItem(0)->text(0) == QStringLiteral("Grotte Rouge");
        },
        std::chrono::seconds(10)));
}

TEST_F(CavesTest, UndoingTheMakingOfTheOpenCaveLeavesItsPageAndSaysSoOnTheCavesTab) {
    chooseSections(2);
    const int64_t id =
        finish(library->makeCaveFromSelection(QStringLiteral("Grotte Rouge"), false));
    ASSERT_NE(id, 0) << message().toStdString();
    ASSERT_TRUE(caveReady());
    settleLibrary();
    ASSERT_EQ(window->body()->currentWidget(), window->caveView());
    EXPECT_TRUE(window->undoAction()->text().contains(QStringLiteral("Grotte Rouge")))
        << window->undoAction()->text().toStdString();

    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(
        test::runUntil([&] { return window->body()->currentWidget() != window->caveView(); },
                       std::chrono::seconds(20)));
    settleLibrary();
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs()->currentWidget(), window->cavesTab());
    auto* cavesBar = window->cavesTab()->findChild<MessageBar*>(QStringLiteral("cavesMessage"));
    ASSERT_NE(cavesBar, nullptr);
    EXPECT_TRUE(cavesBar->text().contains(QStringLiteral("no longer in the library")))
        << cavesBar->text().toStdString();
    Library file(dir.filePath(QStringLiteral("library.sqlite")).toStdString());
    EXPECT_FALSE(CaveStore(file).caveId("Grotte Rouge").has_value());
}

TEST_F(CavesTest, ASectionInNoCaveSaysHowToMakeOne) {
    chooseSections(1);
    ASSERT_TRUE(finish(library->openSelected()));
    emit window->dataTab()->sectionOpened(0);
    settleLibrary();
    window->joinFromSection(0);
    settleLibrary();
    EXPECT_TRUE(message().contains(QStringLiteral("is in no cave yet"))) << message().toStdString();
    EXPECT_EQ(window->findChild<StationPicker*>(), nullptr);
}

}  // namespace
}  // namespace quavin
