// The window as a workbench: saved downloads opened (button, drop, command
// line hand-over), every export from the window equal to `quavin export`'s,
// Save as DMP keeping the list, the message bar, the replace question, the
// shortcuts, and the window without an instrument.
#include <QDropEvent>
#include <QFile>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include "datatab.h"
#include "dmpformat.h"
#include "messagebar.h"
#include "toolrun.h"
#include "transferdecoder.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

// Adds a temporary folder for the files the tests write and open, along with helpers that compare
// the window's sections with the expected ones and trigger exports by object name.
class WorkbenchTest : public WindowFixture {
protected:
    // QTemporaryDir deletes its folder, with every file in it, when the fixture is destroyed.
    QTemporaryDir dir;

    // A saved download of `sections` sample sections; returns its path.
    QString writeDmp(const QString& name, int sections, uint32_t seed) {
        // The file holds dmpText of a sample transfer buffer built from sections, 4 and seed.
        // namesOf uses the same three arguments with sampleSurvey, so the two must describe the
        // same sections.
        const QString path = dir.filePath(name);
        QFile file(path);
        // A failed open is only a non-fatal expectation; the path is returned even then.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(dmpText(sampleTransferBuffer(sections, 4, seed))));
        return path;
    }

    QString writeText(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // rows() counts what the list view displays, while names() reads the sections held by the
    // state, so together they check both sides.
    int rows() { return find<QListView>("sectionList")->model()->rowCount(); }
    QString message() { return find<MessageBar>("messageBar")->text(); }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Section& s : state->sectionList.sections) out.push_back(s.name);
        return out;
    }

    // Builds the expected names independently of the window and of any file.
    static std::vector<std::string> namesOf(int sections, uint32_t seed) {
        std::vector<std::string> out;
        for (const Section& s : sampleSurvey(sections, 4, seed)) out.push_back(s.name);
        return out;
    }

    // Opens through the Data tab's button, as the user does.
    void openWithButton(const QStringList& paths) {
        // ScriptedDialog answers the next open dialog with these paths, so they have to be queued
        // before the button is clicked.
        dialog.openAnswers.push_back(paths);
        click("openDmp");
        QCoreApplication::processEvents();
    }

    // Each export format is an action inside the "exportFormats" menu, triggered directly.
    // settleWrites then waits for the write on the worker thread and its result.
    void trigger(const QString& action) {
        auto* item = find<QMenu>("exportFormats")->findChild<QAction*>(action);
        ASSERT_NE(item, nullptr) << action.toStdString();
        item->trigger();
        settleWrites();
    }

    // A file that cannot be opened yields "<missing>", so two absent files never compare equal as
    // two empty arrays.
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// ---- Open ----

TEST_F(WorkbenchTest, OpenAppendsFilesInOrderAndRefusesAMalformedOneWhole) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    const QString first = writeDmp("first.dmp", 3, 1);
    const QString second = writeDmp("second.dmp", 2, 2);

    // The first open lists first.dmp's 3 sections, and the message names the full path.
    openWithButton({first});
    EXPECT_EQ(names(), namesOf(3, 1));
    EXPECT_EQ(message(), "Opened 3 sections from " + first);
    EXPECT_EQ(dialog.titles.last(), "Open DMP");

    // A second open appends; several files append in the order chosen.
    openWithButton({second, first});
    // The expected order is first.dmp's 3 sections from before, then second.dmp's 2, then
    // first.dmp's 3 again. Opening the same file twice appends its sections a second time, giving
    // 8 rows.
    auto expected = namesOf(3, 1);
    for (const auto& n : namesOf(2, 2)) expected.push_back(n);
    for (const auto& n : namesOf(3, 1)) expected.push_back(n);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(rows(), 8);
    // The count adds up over the files chosen: 2 + 3 = 5 sections from 2 files.
    EXPECT_EQ(message(), "Opened 5 sections from 2 files");

    // A malformed file adds nothing and says why, naming the file.
    const QString bad = writeText("bad.dmp", "5;68;300;");
    openWithButton({bad});
    EXPECT_EQ(rows(), 8);
    EXPECT_TRUE(message().startsWith("Could not open bad.dmp (")) << message().toStdString();
    EXPECT_EQ(find<MessageBar>("messageBar")->property("kind").toInt(),
              int(UserMessage::Kind::Error));
    EXPECT_TRUE(state->cliLog.last().startsWith("Error opening " + bad + ": "));

    // Beside a good one, the good one is still opened.
    openWithButton({bad, second});
    // Only second.dmp's 2 sections are added, 8 + 2 = 10, and one message reports both the success
    // and the refusal.
    EXPECT_EQ(rows(), 10);
    EXPECT_TRUE(message().startsWith("Opened 2 sections from 1 file; could not open bad.dmp"))
        << message().toStdString();
    screenshot("data-tab-opened-with-error");
}

TEST_F(WorkbenchTest, DroppedDmpFilesAreOpenedAndOtherFilesIgnored) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    // The upper-case suffix ".DMP" is still taken as a download.
    const QString dmp = writeDmp("drop.DMP", 4, 3);
    const QString other = writeText("notes.txt", "not a download");
    QMimeData data;
    // The drop carries a text file and a download. Only the download's 4 sections are listed, and
    // the text file is skipped without any error.
    data.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(dmp)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), namesOf(4, 3));

    QMimeData text;
    text.setUrls({QUrl::fromLocalFile(other)});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event is set to not accepted before it is sent, so isAccepted reports the window's
    // decision rather than the event's default.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// ---- Exports ----

// Every format from the window, with the name typed without its suffix: the
// file is the one `quavin export` writes for the same download, byte for byte
// (the workbook, which carries its creation time, cell for cell through openpyxl).
TEST_F(WorkbenchTest, EveryExportEqualsTheToolsOutputForTheSameDownload) {
    // There is no instrument; the download is opened through openFiles, as the command-line
    // hand-over does.
    build(false);
    startAndShow();
    const QString dmp = writeDmp("cave.dmp", 6, 7);
    window->openFiles({dmp});
    QCoreApplication::processEvents();
    ASSERT_EQ(rows(), 6);

    struct Case {
        const char* action;
        const char* option;
        const char* suffix;
        const char* filter;
    };
    const Case cases[] = {
        {"export.svx", "--svx", ".svx", "Survex (*.svx)"},
        {"export.th", "--th", ".th", "Therion (*.th)"},
        {"export.dat", "--dat", ".dat", "Compass (*.dat)"},
        {"export.csv", "--csv", ".csv", "CSV (*.csv)"},
        {"export.xlsx", "--xlsx", ".xlsx", "Excel workbook (*.xlsx)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The name is typed without a suffix, and the file written gains the format's suffix, as
        // `written` expects.
        const QString typed = dir.filePath(QStringLiteral("window"));
        const QString written = typed + QLatin1String(c.suffix);
        dialog.answers.push_back(typed);
        trigger(QLatin1String(c.action));
        ASSERT_TRUE(QFile::exists(written));
        // ScriptedDialog records the filter the save dialog offered, which has to match the
        // format.
        EXPECT_EQ(dialog.filters.last(), QLatin1String(c.filter));
        EXPECT_EQ(message(), "Exported 6 sections to " + written);

        // The tool writes the same download, with the same option, next to the window's file under
        // the name "cli".
        const QString cli = dir.filePath(QStringLiteral("cli")) + QLatin1String(c.suffix);
        const ToolRun run = runTool(QUAVIN_TOOL, "export '" + dmp.toStdString() + "' " + c.option +
                                                     " '" + cli.toStdString() + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Workbooks are compared through the output of the reader script because the file carries
        // its creation time. The window's output has to contain "SHEET", so an empty reading
        // cannot pass.
        if (QLatin1String(c.suffix) == QLatin1String(".xlsx")) {
            const std::string reader = QUAVIN_SOURCE_DIR "/tests/outputs/readworkbook.py";
            const ToolRun ours =
                runTool("/usr/bin/python3", "'" + reader + "' '" + written.toStdString() + "'");
            const ToolRun theirs =
                runTool("/usr/bin/python3", "'" + reader + "' '" + cli.toStdString() + "'");
            ASSERT_EQ(ours.exitCode, 0) << ours.err;
            EXPECT_NE(ours.out.find("SHEET"), std::string::npos);
            EXPECT_EQ(ours.out, theirs.out);
        } else {
            EXPECT_EQ(fileBytes(written), fileBytes(cli));
        }
        QFile::remove(written);
    }

    // The survey processors read what the window wrote.
    dialog.answers.push_back(dir.filePath("cave.svx"));
    trigger("export.svx");
    const ToolRun cavern =
        runTool("/bin/sh", "-c \"cd '" + dir.path().toStdString() + "' && cavern cave.svx\"");
    // A shell exit code of 127 means the command was not found. In that case the check is skipped,
    // so the test also runs where the processor is not installed.
    if (cavern.exitCode != 127) {
        EXPECT_EQ(cavern.exitCode, 0) << cavern.out << cavern.err;
    }
    dialog.answers.push_back(dir.filePath("cave.th"));
    trigger("export.th");
    // A configuration that makes the processor read cave.th and export a model from it.
    writeText("thconfig", "source cave.th\nexport model -fmt survex -o cave-th.3d\n");
    const ToolRun therion =
        runTool("/bin/sh", "-c \"cd '" + dir.path().toStdString() + "' && therion thconfig\"");
    if (therion.exitCode != 127) {
        EXPECT_EQ(therion.exitCode, 0) << therion.out << therion.err;
    }
}

TEST_F(WorkbenchTest, ExportMessagesForAnEmptyListAnUnwritableTargetAndTheReplaceQuestion) {
    build(false);
    startAndShow();
    // Nothing listed: no dialog, no file, a sentence.
    find<DataTab>("dataTab")->exportAs(SurveyFormat::Xlsx);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.titles.isEmpty());
    EXPECT_EQ(state->message->text,
              "Nothing to export: no sections are listed. Read or open a download first.");

    window->openFiles({writeDmp("cave.dmp", 2, 4)});
    QCoreApplication::processEvents();

    // A workbook under a file is refused before the workbook library starts.
    writeText("plain", "x");
    // "plain" is a file, so "plain/out.xlsx" has no folder to go in. The message ends with a full
    // stop and the log line has none.
    const QString under = dir.filePath("plain/out.xlsx");
    dialog.answers.push_back(under);
    click("exportXls");
    EXPECT_EQ(message(),
              "Could not export to " + under + ": " + dir.filePath("plain") + " is not a folder.");
    EXPECT_EQ(state->cliLog.last(),
              "Error writing " + under + ": " + dir.filePath("plain") + " is not a folder");

    // "cave" typed, "cave.csv" exists: asked; "no" keeps it, "yes" replaces it.
    const QString existing = writeText("cave.csv", "keep me");
    dialog.answers.push_back(dir.filePath("cave"));
    // replaceAnswers queues the answers to the replace question: "no" for this export and "yes"
    // for the next.
    dialog.replaceAnswers.push_back(false);
    trigger("export.csv");
    // The question names the existing file with its suffix added, not the name as typed.
    EXPECT_EQ(dialog.replaceAsked, QStringList{existing});
    EXPECT_EQ(fileBytes(existing), "keep me");
    dialog.answers.push_back(dir.filePath("cave"));
    dialog.replaceAnswers.push_back(true);
    trigger("export.csv");
    EXPECT_NE(fileBytes(existing), "keep me");
    EXPECT_EQ(message(), "Exported 2 sections to " + existing);
    // Typed with its suffix, the dialog itself asked: no second question.
    dialog.answers.push_back(existing);
    trigger("export.csv");
    // The two exports typed without a suffix asked once each; the one typed with its suffix added
    // no question.
    EXPECT_EQ(dialog.replaceAsked.size(), 2);
}

// ---- Save as DMP ----

TEST_F(WorkbenchTest, SaveAsDmpListsTheDownloadItSavesAndSaysWhere) {
    build();
    const auto memory = sampleTransferBuffer(5, 4, 9);
    // The memory is set before start-up, so the download that saveDmp reads returns these 5
    // sections.
    device->emulator().setSurveyMemory(memory);
    startAndShow();
    ASSERT_TRUE(idle());

    // "today" is typed without a suffix and is saved as today.dmp.
    dialog.answers.push_back(dir.filePath("today"));
    click("saveDmp");
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(names(), namesOf(5, 9));
    // The file saved equals, byte for byte, dmpText of the instrument's memory, and the list shows
    // the same 5 sections.
    EXPECT_EQ(fileBytes(dir.filePath("today.dmp")).toStdString(), dmpText(memory));
    EXPECT_EQ(message(), "Saved 5 sections to " + dir.filePath("today.dmp"));
    EXPECT_EQ(find<MessageBar>("messageBar")->property("kind").toInt(),
              int(UserMessage::Kind::Success));
    screenshot("data-tab-saved");

    // Cancelled: nothing written, the list still shows the download.
    click("saveDmp");
    // No answer was queued, so the save dialog is cancelled, and the 5 rows stay.
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(), 5);

    // A folder that cannot take the file: the reason, in the bar and the log.
    writeText("plain", "x");
    // "plain" was just written as a file, so no folder can hold today.dmp there.
    const QString bad = dir.filePath("plain/today.dmp");
    dialog.answers.push_back(bad);
    click("saveDmp");
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_TRUE(message().startsWith("Could not save " + bad + ": ")) << message().toStdString();
    EXPECT_TRUE(state->cliLog.last().startsWith("Error writing " + bad + ": "));
}

// ---- Shortcuts ----

TEST_F(WorkbenchTest, ShortcutsReachTheirOperations) {
    build();
    device->emulator().setSurveyMemory(sampleTransferBuffer(2, 3, 1));
    startAndShow();
    ASSERT_TRUE(idle());
    // The window has to be active for key clicks to reach its shortcuts.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F5);
    // F5 starts a read. busy is already true right after the key because the fixture delays every
    // answer by silencePolls.
    EXPECT_TRUE(state->busy);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows(), 2);

    struct Case {
        Qt::Key key;
        const char* title;  // the dialog it opens
    };
    // With no answers queued, both dialogs are cancelled. The last title recorded shows which
    // dialog the shortcut opened.
    for (const Case c : {Case{Qt::Key_S, "Save as DMP"}, Case{Qt::Key_O, "Open DMP"}}) {
        QTest::keyClick(window.get(), c.key, Qt::ControlModifier);
        ASSERT_TRUE(idle());
        QCoreApplication::processEvents();
        ASSERT_FALSE(dialog.titles.isEmpty());
        EXPECT_EQ(dialog.titles.last(), c.title);
    }

    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    // Ctrl+E pops up the export menu; it is closed again before the next key.
    QMenu* menu = find<QMenu>("exportFormats");
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    QTest::keyClick(window.get(), Qt::Key_F1);
    auto* about = window->findChild<QMessageBox*>("aboutBox");
    ASSERT_NE(about, nullptr);
    // The about box shows the version set by build(), "1.2.3", along with the library names and
    // licences listed.
    for (const char* part : {"1.2.3", "Qt", "QCoro (MIT)", "libserialport (LGPL-3.0)",
                             "libxlsxwriter (BSD-2-Clause)"}) {
        EXPECT_TRUE(about->text().contains(QLatin1String(part))) << part;
    }
    about->close();
    QCoreApplication::processEvents();
    // After the about box closes, the window is activated again so that Ctrl+Q reaches it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // Ctrl+Q closes the window, so it is no longer visible.
    EXPECT_FALSE(window->isVisible());
}

// ---- Window frame ----

TEST_F(WorkbenchTest, AtItsMinimumSizeNothingInTheStatusAreaOrToolbarIsCut) {
    build();
    startAndShow();
    ASSERT_TRUE(idle());
    // Demo mode puts "Demo" in the window title and in the connected line.
    window->setDemo(true);
    EXPECT_TRUE(window->windowTitle().contains("Demo"));
    EXPECT_EQ(text("connectedLine"), "[Quavin-01] Connected on the simulated Quavin (Demo)");
    window->resize(300, 200);  // below the minimum: held at it
    QCoreApplication::processEvents();
    window->layout()->activate();
    QCoreApplication::processEvents();
    // A resize below the minimum is held at the minimum width.
    EXPECT_GE(window->width(), window->minimumWidth());
    for (const char* name : {"title", "connectedLine", "serialLine", "countersLine"}) {
        auto* label = find<QLabel>(QLatin1String(name));
        // Each label is at least as wide as its size hint, so its text is not cut.
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
    }
    for (const char* name : {"openDmp", "readData", "saveDmp", "exportXls", "exportMenu"}) {
        auto* button = find<QToolButton>(QLatin1String(name));
        // Each button's rectangle, mapped into window coordinates, has to lie wholly inside the
        // window.
        const QRect inWindow(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name;
    }
    screenshot("minimum-size");
}

// ---- Without an instrument ----

TEST_F(WorkbenchTest, WithoutInstrumentThePageSaysWhyAndOpenAndExportWork) {
    build(false);
    startAndShow();
    // setState makes the change and refreshes the window; here it simulates a port that may not be
    // opened.
    state->setState([&] { state->linkStatus = {LinkProblem::PermissionDenied, {}}; });
    QCoreApplication::processEvents();
    const QString why = describeLinkStatus(state->linkStatus);
    // The reason appears once, on the page; linkReason stays hidden until the tabs are shown.
    EXPECT_EQ(text("pageReason"), why);
    EXPECT_TRUE(shown(find<QLabel>("pageReason")));
    EXPECT_FALSE(shown(find<QLabel>("linkReason")));  // said once, on the page
    EXPECT_TRUE(shown(find<QPushButton>("pageRetry")));
    EXPECT_TRUE(shown(find<QPushButton>("pageOpen")));
    screenshot("not-detected-permission");

    // A refused file leaves the page, which says why.
    dialog.openAnswers.push_back({writeText("bad.dmp", "1;2;x;")});
    QTest::mouseClick(find<QPushButton>("pageOpen"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The refused file keeps the page up with its instruction and shows the error in the page's
    // own message bar.
    EXPECT_TRUE(shown(find<QLabel>("instruction")));
    EXPECT_TRUE(shown(find<MessageBar>("pageMessage")));
    EXPECT_TRUE(find<MessageBar>("pageMessage")->text().startsWith("Could not open bad.dmp ("));
    screenshot("not-detected-refused");

    // "Open a saved download" on the page: the Data tab comes, the instrument's tabs stay off.
    dialog.openAnswers.push_back({writeDmp("cave.dmp", 3, 5)});
    QTest::mouseClick(find<QPushButton>("pageOpen"), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* tabs = find<QTabWidget>("tabs");
    EXPECT_TRUE(shown(tabs));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Without an instrument, tabs 1 and 2 are disabled, as are reading and saving, while export
    // stays available for the opened sections.
    EXPECT_FALSE(tabs->isTabEnabled(1));
    EXPECT_FALSE(tabs->isTabEnabled(2));
    EXPECT_FALSE(find<QToolButton>("readData")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("saveDmp")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("exportXls")->isEnabled());
    EXPECT_TRUE(shown(find<QPushButton>("retry")));
    EXPECT_TRUE(shown(find<QLabel>("linkReason")));
    EXPECT_EQ(text("linkReason"), why);
    dialog.answers.push_back(dir.filePath("offline"));
    click("exportXls");
    // The export from the opened file works offline and writes offline.xlsx.
    EXPECT_TRUE(QFile::exists(dir.filePath("offline.xlsx")));
    screenshot("data-tab-offline");

    // The instrument appears; Retry finds it and the instrument's tabs come back.
    device = &backend.addInstrument({kPort, "Nano RP2040 Connect", std::string("SN-0042")});
    // linkStatus is cleared first, so Retry starts from no known problem.
    state->setState([&] { state->linkStatus = {}; });
    click("retry");
    // The wait lasts until the link is up, no exchange is running and timeSurvey is set, which
    // shows the start-up read has finished.
    ASSERT_TRUE(
        runUntil([&] { return state->connected && !state->busy && state->timeSurvey != 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tabs->isTabEnabled(1));
    EXPECT_TRUE(tabs->isTabEnabled(2));
    EXPECT_FALSE(shown(find<QPushButton>("retry")));
    EXPECT_EQ(rows(), 3);  // what was listed stays
}

TEST_F(WorkbenchTest, ALostPortWithoutSectionsBringsThePageBackWithRetry) {
    build();
    startAndShow();
    // ASSERT_NO_FATAL_FAILURE is needed because the helper's own ASSERTs only return from the
    // helper and would not end this test.
    ASSERT_NO_FATAL_FAILURE(connectThenLoseThePort());
    EXPECT_TRUE(shown(find<QLabel>("instruction")));
    EXPECT_TRUE(shown(find<QPushButton>("pageRetry")));

    // Opens are allowed again, so pageRetry can reconnect and bring the tabs back.
    device->knobs().refuseOpen = false;
    QTest::mouseClick(find<QPushButton>("pageRetry"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return state->connected && !state->busy; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown(find<QTabWidget>("tabs")));
}

}  // namespace
}  // namespace quavin::test
