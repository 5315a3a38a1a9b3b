// The Library tab in a real window (offscreen): two downloads of the demo
// instrument, the second bringing new sections, grouped and marked; the filter;
// sections opened from the library look and behave as from the download (the
// cards, the section page, every export); the tab without an instrument; and
// the window downloading while `quavin library import` writes the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "datatab.h"
#include "dmpformat.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "librarymodel.h"
#include "librarytab.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "samplesurvey.h"
#include "scripteddialog.h"
#include "sectionlistmodel.h"
#include "surveyexport.h"
#include "taskrunner.h"
#include "toolrun.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

// Drives the main window offscreen against an in-process backend, a library file in a temporary
// folder and a scripted dialog. build() wires them in order: the keeper first, because the state's
// keepDownload hook and reportOutcomes both need it, then the state, then the window with its
// Library tab. Each test then waits through idle() and listed(), which pump the event loop until
// the state is no longer busy, the tab has stopped loading and the keeper has no pending work.
// Only after that do the tests read rows and headings back from the tab's LibraryModel.
class LibraryTabTest : public ::testing::Test {
protected:
    // With an instrument, the fake device holds a 40-section survey for 2024; without one, the
    // window starts with no instrument and the tab can only show what is already in the library
    // file.
    void build(bool withInstrument) {
        libraryPath = dir.filePath(QStringLiteral("library.sqlite"));
        if (withInstrument) {
            device = &backend.addInstrument({"/dev/ttyACM0", "Nano RP2040 Connect", "QVDEMO0001"});
            device->emulator().setSurveyMemory(sampleTransferBuffer(40, 8, 2024));
        }
        keeper = std::make_unique<LibraryKeeper>(libraryPath);
        StateEnvironment environment;
        environment.version = QStringLiteral("1.2.3");
        // A fixed clock keeps any time the state stamps the same on every run.
        environment.clock = [] { return LocalDateTime{2025, 3, 7, 9, 5, 2, 0, 0}; };
        environment.keepDownload = keepFunction(*keeper);
        state = std::make_unique<MyHomePageState>(backend, dialog, environment);
        reportOutcomes(*keeper, *state);
        // Counts each kept signal, so readData() can tell when a download has reached the library.
        QObject::connect(keeper.get(), &LibraryKeeper::kept,
                         [this](const KeepOutcome&) { ++kept; });
        window = std::make_unique<MyHomePage>(*state);
        tab = window->addLibraryTab(*keeper);
        window->resize(1280, 800);
        // startUp() runs before show() and idle(), so the first listing is done before any test
        // looks at the tab.
        state->startUp();
        window->show();
        idle();
    }

    void idle() {
        // The twenty-second limit stops a stuck task from hanging the test; the list is then
        // waited for separately.
        test::runUntil([this] { return !state->busy; }, std::chrono::seconds(20));
        listed();
    }

    // The tab's list read from the library.
    void listed() {
        // Events are pumped before the wait so a load the keeper has just queued has started, and
        // again after it so the model sees the finished result.
        QCoreApplication::processEvents();
        test::runUntil([this] { return !tab->loading() && keeper->service().pending() == 0; },
                       std::chrono::seconds(20));
        QCoreApplication::processEvents();
    }

    // Downloads through the window and waits until the kept count passes keptBefore. The ASSERT
    // only leaves this helper, so a timeout shows up as a failure but the calling test carries on.
    void readData(int keptBefore) {
        state->onReadData();
        idle();
        ASSERT_TRUE(test::runUntil([&] { return kept > keptBefore; }, std::chrono::seconds(20)));
        listed();
    }

    void showLibrary() {
        // Switching tabs may start a fresh read of the list, so the helper waits for it.
        window->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentWidget(tab);
        listed();
    }

    // Every section row the list shows, with its mark.
    std::vector<std::pair<QString, QString>> rows() const {
        std::vector<std::pair<QString, QString>> out;
        LibraryModel& model = tab->model();
        for (int r = 0; r < model.rowCount(); ++r) {
            // Level 0 rows are sections; any heading row is skipped.
            if (model.headingLevel(r) != 0) continue;
            // Names are trimmed so they compare equal to the plain section names from the sample.
            out.emplace_back(model.index(r, LibraryModel::Name).data().toString().trimmed(),
                             model.index(r, LibraryModel::Mark).data().toString());
        }
        return out;
    }

    // The rows that are headings of the level (1 instrument, 2 day), as shown.
    QStringList headings(int level) const {
        QStringList out;
        LibraryModel& model = tab->model();
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.headingLevel(r) == level)
                out << model.index(r, LibraryModel::Name).data().toString().trimmed();
        }
        return out;
    }

    // Returns the row of the nth heading (or section) of the level, counting from zero, or -1 if
    // there are fewer. With nth = 1, the first match tests 1 == 0 and leaves nth at 0, so the
    // second match is returned.
    int firstRowOf(int level, int nth = 0) const {
        LibraryModel& model = tab->model();
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.headingLevel(r) == level && nth-- == 0) return r;
        }
        return -1;
    }

    void screenshot(const QString& name) {
        QCoreApplication::processEvents();
        // Images go under the build folder so they can be looked at after a run.
        const QString folder = QStringLiteral(QUAVIN_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The temporary folder holds the library file and the exports, and is removed when the fixture
    // ends.
    QTemporaryDir dir;
    QString libraryPath;
    InProcessBackend backend;
    // Stays null when build(false) runs, so only tests that build with an instrument may use it.
    FakeDevice* device = nullptr;
    test::ScriptedDialog dialog;
    std::unique_ptr<LibraryKeeper> keeper;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> window;
    LibraryTab* tab = nullptr;
    int kept = 0;
};

// The second download holds 46 sections, and the first 40 of them are the 40 already kept, so the
// message counts 6 new and 40 already there.
TEST_F(LibraryTabTest, TwoDownloadsListedByInstrumentAndDayWithTheNewOnesMarked) {
    build(true);
    readData(0);
    device->emulator().setSurveyMemory(sampleTransferBuffer(46, 8, 2024));
    readData(1);
    EXPECT_TRUE(state->message->text.contains(
        QStringLiteral("Kept in your library: 6 new sections, 40 already there")))
        << state->message->text.toStdString();
    showLibrary();
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 46u);
    // Only the six sections that arrived with the second download carry the NEW mark.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const auto& row) { return row.second == QStringLiteral("NEW"); }),
              6);
    const QStringList instruments = headings(1);
    ASSERT_EQ(instruments.size(), 1);
    EXPECT_TRUE(instruments.front().contains(QStringLiteral("QVDEMO0001")));
    // Days newest first.
    const QStringList days = headings(2);
    EXPECT_GT(days.size(), 1);
    // Day headings are compared as shown text, so the check relies on their text sorting in date
    // order.
    for (int d = 1; d < days.size(); ++d) EXPECT_GT(days[d - 1], days[d]);
    screenshot(QStringLiteral("library-tab"));

    // The filter: a name, a year, a range of days, and words together.
    const std::vector<Section> all = sampleSurvey(46, 8, 2024);
    auto* filter = window->findChild<QLineEdit*>(QStringLiteral("libraryFilter"));
    ASSERT_NE(filter, nullptr);
    const QString name = QString::fromStdString(all[3].name);
    // The lowercased text still keeps the section, so name matching does not depend on case.
    filter->setText(name.toLower());
    const auto byName = rows();
    EXPECT_FALSE(byName.empty());
    for (const auto& row : byName) EXPECT_EQ(row.first, name);
    const std::string day = all[3].dateSurvey.formatDate();
    // A range whose two ends are the same day must keep exactly the sections surveyed on that day.
    filter->setText(QString::fromStdString(day + ".." + day));
    std::size_t sameDay = 0;
    for (const Section& s : all) sameDay += s.dateSurvey.formatDate() == day;
    EXPECT_EQ(rows().size(), sameDay);
    // No sample section falls in this year, so every row is filtered out.
    filter->setText(QStringLiteral("1999"));
    EXPECT_TRUE(rows().empty());
    filter->clear();
    EXPECT_EQ(rows().size(), 46u);
}

TEST_F(LibraryTabTest, SectionsOpenedFromTheLibraryAreTheSectionsOfTheDownload) {
    build(true);
    readData(0);
    const std::vector<Section> downloaded = state->sectionList.sections;
    // Clearing the download's list means that whatever the Data tab shows next can only have come
    // from the library.
    state->clearList();
    showLibrary();
    // Choose the second day and the first section, then open them.
    QTreeView* tree = tab->tree();
    LibraryModel& model = tab->model();
    // Selects the second day heading together with the first section row. The selected rows
    // resolve to at least two section ids, which is then the number of sections the open must
    // produce.
    tree->selectionModel()->select(model.index(firstRowOf(2, 1), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->selectionModel()->select(model.index(firstRowOf(0), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::vector<int64_t> ids =
        model.sectionIds(tree->selectionModel()->selectedRows(LibraryModel::Name));
    ASSERT_GE(ids.size(), 2u);
    QTest::mouseClick(window->findChild<QAbstractButton*>(QStringLiteral("libraryOpen")),
                      Qt::LeftButton);
    // Read on the library's worker: the Data tab comes when they are back.
    EXPECT_TRUE(test::runUntil(
        [&] {
            return window->findChild<QTabWidget*>(QStringLiteral("tabs"))->currentWidget() ==
                   window->dataTab();
        },
        std::chrono::seconds(10)));
    const auto& opened = state->sectionList.sections;
    ASSERT_EQ(opened.size(), ids.size());
    // Each opened section must equal one from the download, so a read from the library loses
    // nothing that Section equality compares.
    for (const Section& section : opened) {
        EXPECT_NE(std::find(downloaded.begin(), downloaded.end(), section), downloaded.end())
            << section.name;
    }
    EXPECT_TRUE(test::runUntil(
        [&] { return window->dataTab()->model().rowCount() == static_cast<int>(ids.size()); },
        std::chrono::seconds(5)))
        << window->dataTab()->model().rowCount();
    // Every export writes what it writes for the same sections from a download.
    for (const SurveyFormat format : {SurveyFormat::Survex, SurveyFormat::Csv}) {
        const QString path =
            dir.filePath(QStringLiteral("export-%1").arg(static_cast<int>(format)));
        // The scripted dialog answers the save question with this path, without a suffix.
        dialog.answers.push_back(path);
        EXPECT_TRUE(test::runTask(tab->exportSelected(format)).finished);
        idle();
        // The written file is the answered path with the format's suffix added.
        const QString written =
            path +
            QString::fromLatin1(surveyFormatInfo(format).suffix.data(),
                                static_cast<qsizetype>(surveyFormatInfo(format).suffix.size()));
        // The corrections are looked up, and the file written, off the window's thread.
        EXPECT_TRUE(
            test::runUntil([&] { return QFileInfo::exists(written); }, std::chrono::seconds(10)));
        const QString direct = dir.filePath(QStringLiteral("direct"));
        SectionList list{opened};
        writeSurveyExport(list, format, direct.toStdString());
        // A match between two empty files would prove nothing, so the next line also requires
        // content.
        EXPECT_EQ(test::slurp(written.toStdString()), test::slurp(direct.toStdString()));
        EXPECT_FALSE(test::slurp(written.toStdString()).empty());
    }
}

TEST_F(LibraryTabTest, TheTabIsThereWithoutTheInstrument) {
    {
        Library library(dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        DownloadInput input;
        const std::vector<uint8_t> bytes = sampleTransferBuffer(5, 6, 1);
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.sourcePath = "/home/ana/cave/trip.dmp";
        library.importDownload(input);
    }
    build(false);
    EXPECT_FALSE(state->connected);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
    EXPECT_TRUE(tabs->isVisible());
    showLibrary();
    EXPECT_EQ(tabs->currentWidget(), tab);
    window->refresh();
    // A refresh without an instrument must not take the user away from the Library tab.
    EXPECT_EQ(tabs->currentWidget(), tab) << "the refresh without an instrument kept the tab";
    EXPECT_EQ(rows().size(), 5u);
    // Sections imported from a file are grouped under a heading that names the DMP import.
    EXPECT_TRUE(headings(1).front().contains(QStringLiteral("DMP")));
}

TEST_F(LibraryTabTest, TheWindowDownloadsWhileTheToolImportsIntoTheSameLibrary) {
    build(true);
    const std::string big = dir.filePath(QStringLiteral("big.dmp")).toStdString();
    // The 8000-section file is large enough that the tool's import overlaps the window's download.
    std::ofstream(big, std::ios::binary) << dmpText(sampleTransferBuffer(8000, 21, 77));
    const pid_t tool = ::fork();
    // In the child: output is silenced, and every descriptor above stderr is closed so the tool
    // inherits none of the test's open files. If exec fails, exit code 127 makes the status check
    // below fail.
    if (tool == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::close_range(3, ~0U, 0);
        ::execl(QUAVIN_TOOL, QUAVIN_TOOL, "library", "--library",
                libraryPath.toLocal8Bit().constData(), "import", big.c_str(), nullptr);
        ::_exit(127);
    }
    // The window downloads while the tool is still importing into the same library file.
    readData(0);
    int status = 0;
    ::waitpid(tool, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(state->message->text.contains(QStringLiteral("Kept in your library")))
        << state->message->text.toStdString();
    Library library(libraryPath.toStdString());
    EXPECT_EQ(library.downloads().size(), 2u);
    // 8000 sections from the tool plus 40 from the window, with none shared. A clean check means
    // neither writer damaged the other's data.
    EXPECT_EQ(library.sections().size(), 8040u);
    EXPECT_TRUE(library.check().clean());
}

// A download goes from the tab after a question that names what goes with
// it; Cancel keeps it; a section of it that another download has stays.
TEST_F(LibraryTabTest, ADownloadIsRemovedAfterAQuestionNamingWhatGoes) {
    {
        // The second download repeats the first download's two sections and adds one more, so only
        // the third section belongs to it alone.
        Library library(dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        DownloadInput input;
        input.decodeYear = 2025;
        const std::vector<uint8_t> first = sampleTransferBuffer(2, 6, 5);
        input.bytes = first;
        input.sourcePath = "/home/ana/cave/first.dmp";
        library.importDownload(input);
        const std::vector<uint8_t> second = sampleTransferBuffer(3, 6, 5);  // one more
        input.bytes = second;
        input.sourcePath = "/home/ana/cave/second.dmp";
        library.importDownload(input);
    }
    // Decoding the second buffer gives the names, and sections[2] is the one only the second
    // download holds.
    const std::vector<Section> sections = decodeSections(sampleTransferBuffer(3, 6, 5), 2025);
    build(false);
    showLibrary();
    ASSERT_EQ(rows().size(), 3u);
    // The section only the second download brought.
    int row = -1;
    for (int r = 0; r < tab->model().rowCount(); ++r) {
        if (tab->model().headingLevel(r) == 0 &&
            tab->model().index(r, LibraryModel::Name).data().toString().trimmed() ==
                QString::fromStdString(sections[2].name)) {
            row = r;
        }
    }
    ASSERT_GE(row, 0);
    auto* remove = window->findChild<QAbstractButton*>(QStringLiteral("libraryRemove"));
    ASSERT_NE(remove, nullptr);
    // First Cancel, then Yes, on the same row. After Cancel both downloads and all three sections
    // remain; after Yes one download and two sections remain.
    for (const bool yes : {false, true}) {
        tab->tree()->selectionModel()->select(
            tab->model().index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::mouseClick(remove, Qt::LeftButton);
        // The question is asked once what would go was read on the library's worker.
        QMessageBox* box = nullptr;
        // A box is only taken if it is visible, so a hidden box from the earlier pass is never
        // picked.
        test::runUntil(
            [&] {
                for (auto* shown :
                     window->findChildren<QMessageBox*>(QStringLiteral("removeDownloads"))) {
                    if (shown->isVisible()) box = shown;
                }
                return box != nullptr;
            },
            std::chrono::seconds(10));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("second.dmp (3 sections)")))
            << box->text().toStdString();
        EXPECT_TRUE(box->text().contains(QStringLiteral("these go with it: ") +
                                         QString::fromStdString(sections[2].name) + " "))
            << box->text().toStdString();
        QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::Cancel),
                          Qt::LeftButton);
        QCoreApplication::processEvents();
        test::runUntil([&] { return keeper->service().pending() == 0; }, std::chrono::seconds(10));
        // Deferred deletes are flushed so the box answered in this pass is destroyed before the
        // next pass looks for one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A separate Library on the same file reads what the tab's removal actually wrote.
        Library library(libraryPath.toStdString());
        EXPECT_EQ(library.downloads().size(), yes ? 1u : 2u);
        EXPECT_EQ(library.sections().size(), yes ? 2u : 3u);
        if (yes) {
            EXPECT_TRUE(library.check().clean());
        }
    }
    // The list is read again on the library's worker.
    EXPECT_TRUE(test::runUntil([&] { return rows().size() == 2u; }, std::chrono::seconds(5)));
    // The message counts only the section that no other download holds, as the shared two stay.
    EXPECT_TRUE(state->message->text.contains(QStringLiteral("with 1 section that no other")))
        << state->message->text.toStdString();
}

// Another program (the tool's `library import`, another window) fills the
// library while the tab is shown: the list follows without any action.
TEST_F(LibraryTabTest, WhatAnotherProgramImportsShowsInTheList) {
    build(true);
    // With watching on, the keeper notices changes that other processes make to the file.
    keeper->service().setWatching(true, 50);
    showLibrary();
    // The library file starts empty here, because no download has been read yet.
    EXPECT_EQ(tab->model().sectionCount(), 0u);
    for (const int count : {12, 20}) {
        // A separate Library object on the same path stands in for the other program writing the
        // file.
        Library other(libraryPath.toStdString());
        const std::vector<uint8_t> bytes = sampleTransferBuffer(count, 4, 70 + count);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        other.importDownload(input);
        // The expected count is read from the library itself, so it holds whether or not the two
        // imports share sections.
        const std::size_t expected = other.sections().size();
        EXPECT_TRUE(test::runUntil([&] { return tab->model().sectionCount() == expected; },
                                   std::chrono::seconds(5)))
            << tab->model().sectionCount() << " listed, " << expected << " kept";
    }
}

// With the switch off, a download must neither keep anything nor create the library file.
TEST_F(LibraryTabTest, TheSwitchTurnsKeepingOff) {
    build(true);
    auto* keep = window->findChild<QCheckBox*>(QStringLiteral("keepInLibrary"));
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(keep->isChecked());
    keep->setChecked(false);
    state->onReadData();
    idle();
    // Waiting for the keeper and then pumping events lets any late kept signal arrive before the
    // count is checked.
    keeper->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(kept, 0);
    EXPECT_FALSE(QFile::exists(libraryPath));
}

}  // namespace
}  // namespace quavin
