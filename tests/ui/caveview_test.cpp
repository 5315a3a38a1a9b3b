// The cave page on the offscreen platform, fed by a cave document whose
// library and processing are made by hand: what it says, what a click and a
// drag do, zoom and fit. Screenshots go to <build>/screenshots/.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "cavecanvas.h"
#include "cavedocument.h"
#include "caveprocessor.h"
#include "cavesample.h"
#include "caveview.h"
#include "outputservice.h"
#include "ringcave.h"
#include "scripteddialog.h"
#include "survexengine.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using test::makeSampleCave;
using test::SampleCaveShape;

class CaveViewTest : public ::testing::Test {
protected:
    test::SampleCave sample;
    std::unique_ptr<CaveDocument> document;
    std::unique_ptr<CaveView> view;
    std::atomic<int> processings = 0;

    // Builds the sample cave and its ready result from the shape, then opens them. Each test calls
    // one of the two open overloads once, before it touches the document or the view.
    void open(const SampleCaveShape& shape) {
        sample = makeSampleCave(shape);
        start();
    }
    // A cave built by the test, processed for real (cavern, or our own projection).
    void open(const cave::Cave& cave) {
        // The cave is processed once, here, by processWithSurvex. The process service in start
        // then serves this stored result on every call without processing again.
        sample.cave = cave;
        sample.result = quavin::test::processWithSurvex(cave);
        start();
    }
    // The order matters: services first, then the document that uses them, then the view that
    // holds a reference to the document, shown before the open task runs so the view sees the
    // document fill in. The view is declared after the document, so it is destroyed first.
    void start() {
        CaveServices services;
        // The load service ignores the id and always returns sample.cave, so the 1 passed to open
        // below is arbitrary.
        services.load = [this](int64_t) { return sample.cave; };
        // Counts each call and returns the stored result, ignoring the cave and the stop token.
        // The export test compares this count before and after to show that exporting processes
        // nothing.
        services.process = [this](const cave::Cave&, std::stop_token) {
            ++processings;
            return sample.result;
        };
        // Always offers one join: station 0 of the third section with station 3 of the first. This
        // needs at least three sections. With section ids 100, 101, 102… it reads "P03.0 is P01.3"
        // in the suggestion test.
        services.suggest = [this](const cave::Cave&) {
            return std::vector<cave::Join>{{0,
                                            {sample.cave.sections[2].sectionId, 0},
                                            {sample.cave.sections[0].sectionId, 3}}};
        };
        document = std::make_unique<CaveDocument>(services);
        view = std::make_unique<CaveView>(*document);
        // A fixed size keeps screenshots and screen positions the same from run to run.
        view->resize(1280, 800);
        view->show();
        bool done = false;
        // runTask runs the open task to its end. finished says it ended at all, and done receives
        // whether it succeeded.
        ASSERT_TRUE(test::runTask(document->open(1), done).finished);
        ASSERT_TRUE(done);
        // Lets signals queued by the finished task reach the view before any test reads its
        // labels.
        QCoreApplication::processEvents();
    }

    // Searches the whole child tree by object name. On a miss it records a non-fatal failure
    // naming the widget and returns nullptr.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* widget = view->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
        return widget;
    }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }

    // Processes events first so pending repaints are in the grab. For example, "cave-plan" is
    // saved as <build>/screenshots/cave-plan.png, and mkpath creates the folder when it is
    // missing.
    void screenshot(const QString& name) {
        QCoreApplication::processEvents();
        const QString dir = QStringLiteral(QUAVIN_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        view->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // A station of `section` that is on screen and is no other section's.
    std::size_t stationOf(int64_t section, int number) const {
        // Returns the index of the first result station whose first ref is exactly section.number.
        // Later refs of a shared station are not looked at. On no match it records a failure and
        // returns 0.
        for (std::size_t i = 0; i < sample.result.stations.size(); ++i) {
            const auto& refs = sample.result.stations[i].refs;
            if (refs.front() == cave::StationRef{section, number}) return i;
        }
        ADD_FAILURE() << "no station " << section << "." << number;
        return 0;
    }

    // Chooses the EXPORT menu's entry, the dialog answering `path`, and
    // waits until the export line says how it went.
    QString exportTo(const char* entry, test::ScriptedDialog& dialog, const QString& path) {
        // The answer is queued before the action fires, so the dialog has it ready when the page
        // asks for a path.
        dialog.answers.push_back(path);
        auto* line = find<QLabel>(QStringLiteral("caveExportLine"));
        // Clearing the line first lets the loop below tell the new outcome from an old one, by the
        // text becoming non-empty.
        line->clear();
        auto* action = view->findChild<QAction*>(QString::fromLatin1(entry));
        EXPECT_NE(action, nullptr) << entry;
        if (!action) return {};
        action->trigger();
        QElapsedTimer waited;
        waited.start();
        // Polls for at most 20 s. Each round waits up to 10 ms for the output writers, then
        // processes events so a writer's result can reach the label. On timeout the empty text is
        // returned.
        while (line->text().isEmpty() && waited.elapsed() < 20000) {
            outputWriters().waitForDone(10);
            QCoreApplication::processEvents();
        }
        return line->text();
    }

    // Answers the question the page opened (it does not block: it is open()ed).
    void answerQuestion(QMessageBox::StandardButton button) {
        // Section ids map to names by order: a drag between 101.5 and 102.5 reads as P02.5 and
        // P03.5, which is the text checked here.
        auto* box = view->findChild<QMessageBox*>(QStringLiteral("caveJoinQuestion"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Make P02.5 and P03.5 one point")))
            << box->text().toStdString();
        box->button(button)->click();
        // Several rounds of events let the click close the box and deliver whatever signals it
        // queues.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(CaveViewTest, ShowsTheSummaryLoopsMessagesAndNoWarningWhenAllIsWell) {
    open({.sections = 12, .shotsPerSection = 8, .loops = 5});
    EXPECT_EQ(text(QStringLiteral("caveTitle")), QStringLiteral("Sample cave"));
    // summaryTexts formats the summary the same way the page does, so the length chip is compared
    // with it rather than with a fixed figure.
    const QStringList chips = summaryTexts(sample.result.summary);
    EXPECT_EQ(text(QStringLiteral("caveLength")), chips[0]);
    EXPECT_EQ(text(QStringLiteral("caveLoopCount")), QStringLiteral("5 loops"));
    EXPECT_TRUE(text(QStringLiteral("caveWorst")).startsWith(QStringLiteral("Worst misclosure ")));
    EXPECT_TRUE(text(QStringLiteral("caveStatus")).startsWith(QStringLiteral("Sample cave: ")));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("caveNotices"))->isVisible());

    auto* loops = find<QListWidget>(QStringLiteral("caveLoops"));
    ASSERT_EQ(loops->count(), 5);
    EXPECT_EQ(loops->item(0)->text(), loopLine(sample.result, 0));
    // cavern's traverses are not drawn in red until the caver chooses one.
    EXPECT_EQ(loops->selectionModel()->selectedRows().size(), 0);
    loops->clearSelection();
    // After clearing, selecting row 4 must leave exactly one row selected.
    loops->item(4)->setSelected(true);
    EXPECT_EQ(loops->selectionModel()->selectedRows().size(), 1);

    auto* messages = find<QListWidget>(QStringLiteral("caveMessages"));
    // The sample shape produces exactly one cavern message, a warning in P02.
    ASSERT_EQ(messages->count(), 1);
    EXPECT_EQ(
        messages->item(0)->text(),
        QStringLiteral("Warning in P02 at P02.2: Station already fixed or equated to itself"));
    // A message that names a station shows that station.
    emit messages->itemClicked(messages->item(0));
    EXPECT_TRUE(text(QStringLiteral("caveStation")).startsWith(QStringLiteral("Station P02.2")));
    screenshot(QStringLiteral("cave-plan"));
    // Switches to the profile, so the second screenshot shows the other projection of the same
    // cave.
    view->showProfile();
    screenshot(QStringLiteral("cave-profile"));
}

// The ring of three loops with one leg read 11 m for 10 m: the loops as
// measured are listed worst first, the worst (bad) one is chosen and drawn
// in red, the misread leg is named and marked; choosing another loop moves
// the red to it.
TEST_F(CaveViewTest, ListsTheLoopsAsMeasuredAndMarksTheChosenOneAndTheSuspect) {
    // One leg read 11 m instead of 10 m gives the worst loop a misclosure of 1.00 m, which is what
    // the first row must start with.
    open(test::ringCaveOf(test::ringCave()));
    auto* list = find<QListWidget>(QStringLiteral("caveMeasuredLoops"));
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("1: 1.00 m")))
        << list->item(0)->text().toStdString();
    EXPECT_TRUE(list->item(0)->toolTip().contains(QStringLiteral("RN1.0 = TOP.2")));
    const QString suspects = text(QStringLiteral("caveSuspects"));
    EXPECT_TRUE(suspects.contains(QStringLiteral("likely: RN1.0 - RN1.1 (RN1 shot 0)")))
        << suspects.toStdString();

    // The red band beside a leg, a few pixels off its line.
    const auto redBeside = [&](std::size_t leg) {
        QCoreApplication::processEvents();
        const QImage image = view->plan()->grab().toImage();
        const cave::ResultLeg& l = sample.result.legs[leg];
        const QPointF a = view->plan()->stationOnScreen(l.from);
        const QPointF b = view->plan()->stationOnScreen(l.to);
        const QPointF along = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF at = (a + b) / 2.0 + 3.5 * QPointF(-along.y(), along.x()) + 0.2 * (b - a);
        const QColor c = image.pixelColor(at.toPoint() * image.devicePixelRatio());
        return c.red() > c.green() + 40 && c.red() > c.blue() + 40;
    };
    // A leg of one loop only: the first leg of each loop's ring that no other ring holds.
    const auto ownLeg = [&](std::size_t loop) {
        for (const cave::LoopStep& step : sample.result.measuredLoops[loop].steps) {
            int holders = 0;
            for (const cave::MeasuredLoop& other : sample.result.measuredLoops) {
                for (const cave::LoopStep& s : other.steps) holders += s.leg == step.leg;
            }
            if (holders == 1) return step.leg;
        }
        ADD_FAILURE() << "loop " << loop << " has no leg of its own";
        return std::size_t{0};
    };
    // Right after opening, loop 0, the worst, is chosen in the document, the plan and the list
    // alike.
    EXPECT_EQ(document->chosenLoop(), std::optional<std::size_t>(0));
    EXPECT_EQ(view->plan()->chosenLoop(), std::optional<std::size_t>(0));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(redBeside(ownLeg(0)));
    EXPECT_FALSE(redBeside(ownLeg(2)));
    screenshot(QStringLiteral("cave-loop-suspect"));

    // Changing the list's current row changes the document's choice, and the plan and the profile
    // both follow it.
    list->setCurrentRow(2);
    EXPECT_EQ(document->chosenLoop(), std::optional<std::size_t>(2));
    EXPECT_EQ(view->plan()->chosenLoop(), std::optional<std::size_t>(2));
    EXPECT_EQ(view->profile()->chosenLoop(), std::optional<std::size_t>(2));
    EXPECT_TRUE(redBeside(ownLeg(2)));
    EXPECT_FALSE(redBeside(ownLeg(0)));
}

TEST_F(CaveViewTest, WarnsWithoutSurvexWithoutDeclinationAndAboutUnconnectedSections) {
    // Six sections, no loops, one unconnected section, no Survex closure and no declination
    // together bring up every notice checked below.
    open({.sections = 6,
          .loops = 0,
          .unconnected = 1,
          .closedBySurvex = false,
          .declinationSet = false});
    auto* notices = find<QLabel>(QStringLiteral("caveNotices"));
    EXPECT_TRUE(notices->isVisible());
    EXPECT_TRUE(notices->text().contains(QStringLiteral("Loops are not closed")));
    EXPECT_TRUE(notices->text().contains(QStringLiteral("apt install survex")));
    EXPECT_TRUE(notices->text().contains(QStringLiteral("declination is not set")));
    EXPECT_TRUE(notices->text().contains(QStringLiteral("Not connected")));
    EXPECT_TRUE(notices->text().contains(QStringLiteral("P06")));
    // Without Survex the loop list holds a single explanatory row instead of loops.
    EXPECT_EQ(find<QListWidget>(QStringLiteral("caveLoops"))->item(0)->text(),
              QStringLiteral("Loops are not closed without Survex"));
    screenshot(QStringLiteral("cave-warnings"));
}

TEST_F(CaveViewTest, AClickOnAStationShowsItsDetails) {
    open({.sections = 3, .shotsPerSection = 5, .loops = 0});
    CaveCanvas* plan = view->plan();
    // Section 100 is P01. Its shot 2 runs from P01.2 to P01.3, so shot n ends at station n+1.
    const std::size_t station = stationOf(100, 3);
    QTest::mouseClick(plan, Qt::LeftButton, {}, plan->stationOnScreen(station).toPoint());
    const QString details = text(QStringLiteral("caveStation"));
    EXPECT_TRUE(details.startsWith(QStringLiteral("Station P01.3\nSection")))
        << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("\nDepth ")));
    EXPECT_TRUE(details.contains(QStringLiteral("P01 shot 2: P01.2 to P01.3")));
    EXPECT_EQ(plan->selectedStation(), station);
    // A click on empty ground chooses nothing new.
    QTest::mouseClick(plan, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(plan->selectedStation(), station);
}

TEST_F(CaveViewTest, DraggingAStationOntoAnotherAsksBeforeJoining) {
    open({.sections = 3, .shotsPerSection = 5, .loops = 0});
    QSignalSpy joins(view.get(), &CaveView::joinRequested);
    CaveCanvas* plan = view->plan();
    const std::size_t from = stationOf(101, 5);
    const std::size_t onto = stationOf(102, 5);
    // Press on the first station, make a small move off it, move onto the target, then release.
    // The events let the page open its question.
    const auto drag = [&] {
        const QPoint a = plan->stationOnScreen(from).toPoint();
        const QPoint b = plan->stationOnScreen(onto).toPoint();
        QTest::mousePress(plan, Qt::LeftButton, {}, a);
        QTest::mouseMove(plan, a + QPoint(10, 10));
        QTest::mouseMove(plan, b);
        QTest::mouseRelease(plan, Qt::LeftButton, {}, b);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    drag();
    answerQuestion(QMessageBox::Cancel);
    EXPECT_EQ(joins.count(), 0) << "no join without the caver's word";

    // A second drag opens a fresh question. Nothing is emitted until it is answered.
    drag();
    EXPECT_EQ(joins.count(), 0) << "asked first";
    answerQuestion(QMessageBox::Yes);
    ASSERT_EQ(joins.count(), 1);
    // The signal's first argument carries the cave::Join. Side a is the dragged station and side b
    // is the one it was dropped on.
    const auto join = joins.takeFirst().at(0).value<cave::Join>();
    EXPECT_EQ(join.a, (cave::StationRef{101, 5}));
    EXPECT_EQ(join.b, (cave::StationRef{102, 5}));
    // The drag drew no pan: the drawing stayed put.
    EXPECT_TRUE(plan->isFitted());
}

TEST_F(CaveViewTest, ASuggestionIsAppliedOnlyWhenTheCaverSaysSo) {
    // Four sections, so the suggest service's sections[2] exists.
    open({.sections = 4, .shotsPerSection = 4, .loops = 0});
    QSignalSpy joins(view.get(), &CaveView::joinRequested);
    auto* list = find<QListWidget>(QStringLiteral("caveSuggestions"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("P03.0 is P01.3"));
    auto* apply = find<QPushButton>(QStringLiteral("caveApplySuggestion"));
    // Apply stays disabled until a suggestion row is current.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(joins.count(), 0);
    list->setCurrentRow(0);
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    ASSERT_EQ(joins.count(), 1);
    // Side b of the applied join is sections[0].sectionId, station 3, that is P01.3.
    EXPECT_EQ(joins.takeFirst().at(0).value<cave::Join>().b, (cave::StationRef{100, 3}));
}

TEST_F(CaveViewTest, ZoomPanAndFitAsOnTheSectionPage) {
    // A large cave, 40 sections of 20 shots, so the label check below has many candidates.
    open({.sections = 40, .shotsPerSection = 20, .loops = 6});
    CaveCanvas* plan = view->plan();
    const double fitted = plan->pixelsPerMetre();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("caveZoomIn")), Qt::LeftButton);
    EXPECT_GT(plan->pixelsPerMetre(), fitted);
    EXPECT_FALSE(plan->isFitted());
    const QPointF before = plan->stationOnScreen(0);
    // A drag on empty ground pans.
    QPoint ground(2, 200);
    while (plan->stationAt(ground) && ground.y() < plan->height()) ground.ry() += 10;
    QTest::mousePress(plan, Qt::LeftButton, {}, ground);
    QTest::mouseMove(plan, ground + QPoint(10, 0));
    QTest::mouseMove(plan, ground + QPoint(50, 20));
    QTest::mouseRelease(plan, Qt::LeftButton, {}, ground + QPoint(50, 20));
    // Station 0 must move by the drag's 50 px in x, within half a pixel.
    EXPECT_NEAR(plan->stationOnScreen(0).x() - before.x(), 50.0, 0.5);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("caveFit")), Qt::LeftButton);
    EXPECT_TRUE(plan->isFitted());
    // Fit returns to exactly the scale recorded before zooming.
    EXPECT_DOUBLE_EQ(plan->pixelsPerMetre(), fitted);

    // Names never overlap, and the entrance is always named.
    plan->grab();
    const auto& boxes = plan->labelBoxes();
    ASSERT_FALSE(boxes.empty());
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        for (std::size_t b = a + 1; b < boxes.size(); ++b)
            ASSERT_FALSE(boxes[a].intersects(boxes[b])) << a << " and " << b;
    }
    // Station 0 is the first one labelled. There are fewer labels than stations, so some names are
    // left out.
    EXPECT_EQ(plan->labelledStations().front(), 0u);
    EXPECT_LT(plan->labelledStations().size(), sample.result.stations.size());
}

TEST_F(CaveViewTest, AFailedProcessingKeepsTheDrawingAndSaysWhy) {
    open({.sections = 3});
    // The size of the first page's plan layout, compared at the end.
    const std::size_t drawn = view->layout().plan.size();
    CaveServices failing;
    failing.process = [](const cave::Cave&, std::stop_token) -> cave::CaveResult {
        throw std::runtime_error("cavern: no such file");
    };
    // The same document cannot change its services; a second one shows a failure from the start.
    CaveDocument broken(failing);
    CaveView page(broken);
    // done starts true, so the check below shows that runTask set it to false.
    bool done = true;
    ASSERT_TRUE(test::runTask(broken.process(), done).finished);
    EXPECT_FALSE(done);
    // The status line carries the exception's message after a fixed prefix.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("caveStatus"))->text(),
              QStringLiteral("Could not process the cave: cavern: no such file"));
    // The first page's drawing is untouched by the other document's failure.
    EXPECT_EQ(view->layout().plan.size(), drawn);
}

bool haveCavern() {
    // A zero exit means cavern was found and ran. All its output is discarded.
    return std::system("cavern --version >/dev/null 2>&1") == 0;
}

// Each way out of the EXPORT menu writes its files where the dialog said; the
// Survex project is processed by the real cavern; the map is the drawing on
// show (nothing is processed again).
TEST_F(CaveViewTest, ExportsEveryFormatWhereTheDialogSays) {
    open({.sections = 4, .shotsPerSection = 5, .loops = 1});
    QTemporaryDir dir;
    test::ScriptedDialog dialog;
    view->setSaveDialog(dialog);
    const int processedBefore = processings;
    // The page may add an extension: "sample" is written as sample.svx and "map" as map.pdf. The
    // folder exports keep the chosen name.
    struct Case {
        const char* entry;
        QString chosen;     // under dir
        QString written;    // the path named in the line
        QStringList files;  // name patterns in that folder, for the folder exports
        QString what;
    };
    const std::vector<Case> cases = {
        {"caveExportSvx", "sample", "sample.svx", {}, "the Survex project"},
        {"caveExportTherion", "therion", "therion", {"*.th", "thconfig"}, "the Therion project"},
        {"caveExportCompass",
         "compass",
         "compass",
         {"*.mak", "*-trip1.dat"},
         "the Compass project"},
        {"caveExportMap2000", "map", "map.pdf", {}, "the map at 1:2000"},
    };
    for (const Case& c : cases) {
        const QString written = dir.filePath(c.written);
        EXPECT_EQ(exportTo(c.entry, dialog, dir.filePath(c.chosen)),
                  QStringLiteral("Exported %1 to %2").arg(c.what, written));
        // For the folder exports, each pattern must match exactly one file in the folder.
        for (const QString& pattern : c.files) {
            EXPECT_EQ(QDir(written).entryList({pattern}, QDir::Files).size(), 1)
                << c.entry << " " << pattern.toStdString();
        }
        if (c.files.isEmpty()) {
            EXPECT_TRUE(QFileInfo(written).isFile()) << c.entry;
        }
    }
    // The dialog's second request, for the Therion export, suggests the cave title followed by the
    // format.
    EXPECT_EQ(dialog.suggestedNames.value(1), QStringLiteral("Sample cave Therion"));
    EXPECT_EQ(processings, processedBefore);
    QFile pdf(dir.filePath(QStringLiteral("map.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A written PDF starts with these five bytes.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    screenshot(QStringLiteral("cave-exported"));
    // The toolbar with EXPORT still fits the smallest window the README shows.
    EXPECT_LE(view->minimumSizeHint().width(), 800);
    // Shrinks the window to the size checked above for a second screenshot.
    view->resize(800, 600);
    screenshot(QStringLiteral("cave-exported-800x600"));

    // The skip comes after every export check, so those checks still count when cavern is absent.
    if (!haveCavern()) GTEST_SKIP() << "Survex (cavern) is not installed";
    // Runs cavern in the export folder on the written project, keeps its output in cavern.log, and
    // expects sample.3d next to it.
    const QString cavern =
        QStringLiteral("cd '%1' && cavern sample.svx >cavern.log 2>&1").arg(dir.path());
    EXPECT_EQ(std::system(cavern.toLocal8Bit().constData()), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("sample.3d"))));
}

TEST_F(CaveViewTest, AnExportThatCannotBeWrittenSaysWhyAndAsksBeforeReplacing) {
    open({.sections = 3});
    QTemporaryDir dir;
    test::ScriptedDialog dialog;
    view->setSaveDialog(dialog);
    // An empty plain file, used where the cases below need a folder.
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* entry;
        QString chosen;
        QString said;
    };
    // Four failures: a path under a file, a missing parent folder, a file where a folder is
    // wanted, and a missing parent for the map.
    const std::vector<Case> cases = {
        {"caveExportSvx", plain + "/cave.svx",
         "Could not export the Survex project to " + plain + "/cave.svx: " + plain +
             " is not a folder"},
        {"caveExportTherion", dir.filePath("missing/therion"),
         "Could not export the Therion project to " + dir.filePath("missing/therion") +
             ": no such folder " + dir.filePath("missing")},
        {"caveExportCompass", plain,
         "Could not export the Compass project to " + plain + ": is a file, not a folder"},
        {"caveExportMap500", dir.filePath("missing/map.pdf"),
         "Could not export the map at 1:500 to " + dir.filePath("missing/map.pdf") +
             ": no such folder " + dir.filePath("missing")},
    };
    for (const Case& c : cases) EXPECT_EQ(exportTo(c.entry, dialog, c.chosen), c.said);
    // After the failures the line is styled with that colour code.
    EXPECT_EQ(find<QLabel>(QStringLiteral("caveExportLine"))->styleSheet().contains("B71C1C"),
              true);
    // A failed export creates none of the folders it named.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    // The export button is enabled again after each failure.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("caveExport"))->isEnabled());

    // A folder that holds files already: the caver is asked; no writes nothing.
    const QString full = dir.filePath(QStringLiteral("full"));
    // The folder holds only a subfolder, notes, so the file count starts at 0.
    ASSERT_TRUE(QDir().mkpath(full + QStringLiteral("/notes")));
    // No replace answer is queued, so after the replace question the export writes nothing.
    dialog.answers.push_back(full);
    view->findChild<QAction*>(QStringLiteral("caveExportTherion"))->trigger();
    // Events first so the action's work is queued, then waiting for every writer with no time
    // limit, then events again to deliver the outcome.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    outputWriters().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.replaceAsked, QStringList{full});
    EXPECT_EQ(QDir(full).entryList(QDir::Files).size(), 0);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("caveExport"))->isEnabled());
    // With yes queued, the second Therion export replaces the folder's content and writes two
    // files.
    dialog.replaceAnswers.push_back(true);
    EXPECT_EQ(exportTo("caveExportTherion", dialog, full),
              QStringLiteral("Exported the Therion project to ") + full);
    EXPECT_EQ(QDir(full).entryList(QDir::Files).size(), 2);
}

}  // namespace
}  // namespace quavin
