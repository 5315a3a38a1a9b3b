// The state's survey operations, without a window: the workbook holds the
// listed sections (read back by openpyxl), and a download cut by a serial
// error is listed but never saved.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "dmpformat.h"
#include "excelexport.h"
#include "samplesurvey.h"
#include "statefixture.h"
#include "toolrun.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using test::StateFixture;

// These tests drive MyHomePageState through StateFixture without a window, pushing dialog answers
// before each action and then checking the section list, the message kind and text, and the files
// on disk. Workbooks are compared through the text dump a Python reader prints. Downloads come
// from a simulated firmware whose survey memory, chunk size, cable pull and answer faults are set
// before the action starts. Task-returning actions are awaited with run(), while typed CLI
// commands are polled with runUntil until the state is no longer busy.
std::string workbookDump(const QString& path) {
    // The reader's path is joined at compile time from the QUAVIN_SOURCE_DIR literal, so it points
    // into the source tree rather than the build folder.
    const std::string reader = QUAVIN_SOURCE_DIR "/tests/outputs/readworkbook.py";
    const test::ToolRun run =
        test::runTool("/usr/bin/python3", "'" + reader + "' '" + path.toStdString() + "'");
    // EXPECT rather than ASSERT: a failing reader is reported with its stderr, and the caller
    // still compares whatever it printed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

TEST_F(StateFixture, ExportXlsWritesTheListedSectionsCellForCell) {
    state->showSections(sampleSurvey(3, 4, 2),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    QTemporaryDir dir;
    // The answer has no extension; the export adds ".xlsx", as the next check expects.
    dialog.answers.push_back(dir.filePath(QStringLiteral("state")));
    run(state->onExportXLS());
    const QString written = dir.filePath(QStringLiteral("state.xlsx"));
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(state->message->text, QStringLiteral("Exported 3 sections to ") + written);

    const QString direct = dir.filePath(QStringLiteral("direct.xlsx"));
    // Writing the same list straight to a second file gives a reference, so equal dumps show the
    // window's export writes exactly what exportAsExcel writes.
    exportAsExcel(state->sectionList, direct.toStdString());
    const std::string dump = workbookDump(written);
    for (const std::string& name : sheetNames(state->sectionList)) {
        // Each sheet name must appear quoted after a SHEET tag and a tab in the dump.
        EXPECT_NE(dump.find("SHEET\t\"" + name + "\""), std::string::npos) << name;
    }
    EXPECT_EQ(dump, workbookDump(direct));
}

TEST_F(StateFixture, SaveDmpOfACutDownloadListsItsWholeSectionsAndSavesNothing) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(20, 10, 5);
    firmware().setSurveyMemory(memory);
    device->knobs().chunkSize = 100;
    // Pulling the cable halfway through the getdata bytes, with data arriving in 100-byte chunks,
    // cuts the transfer partway through the survey.
    device->knobs().pullCable = CablePull{"getdata", memory.size() / 2};
    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("cut.dmp")));
    run(state->onSaveDMP());
    // getdata is sent before the save dialog opens, so a cut download ends the action before any
    // dialog is shown.
    EXPECT_TRUE(dialog.titles.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cut.dmp"))));
    const auto whole = decodeSections(memory, now.year);
    const auto& got = state->sectionList.sections;
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), whole.size());
    // The kept sections are a strict prefix of the full decode: only whole sections read before
    // the cut are listed.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(state->message->text.startsWith(QStringLiteral("Nothing saved: ")));
}

// A save dialog during which another exchange runs (a read the window
// started): the file holds the download the save made, not the last answer.
class DialogThatRunsAnExchange : public test::ScriptedDialog {
public:
    MyHomePageState* state = nullptr;
    // Running an exchange before answering puts a second instrument exchange between the save's
    // download and its file write.
    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveRequest request) override {
        co_await state->executeCLIAsync(QStringLiteral("gettimeon"));
        co_return co_await ScriptedDialog::chooseSaveFile(request);
    }
};

TEST_F(StateFixture, SaveDmpWritesItsOwnDownloadWhateverRanDuringTheDialog) {
    DialogThatRunsAnExchange busyDialog;
    StateEnvironment environment;
    environment.collectTiming.pollInterval = test::kWait;
    state = std::make_unique<MyHomePageState>(backend, busyDialog, environment);
    // The dialog needs the state to run its exchange, but the state is built from the dialog, so
    // the pointer is set afterwards.
    busyDialog.state = state.get();
    connectInstrument();
    const auto memory = sampleTransferBuffer(5, 4, 8);
    firmware().setSurveyMemory(memory);
    QTemporaryDir dir;
    busyDialog.answers.push_back(dir.filePath(QStringLiteral("own.dmp")));
    run(state->onSaveDMP());
    // The order shows the download finished before the dialog's own exchange ran.
    EXPECT_EQ(sent(), (std::vector<std::string>{"getdata", "gettimeon"}));
    QFile file(dir.filePath(QStringLiteral("own.dmp")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file matches the original memory's dmp text, so the later gettimeon answer did not
    // replace the download being saved.
    EXPECT_EQ(file.readAll().toStdString(), dmpText(memory));
}

// "getdata" typed in the CLI tab: its sections are listed and one line says
// how many bytes and sections came; an incomplete answer adds its own line.
TEST_F(StateFixture, GetdataTypedListsItsSectionsWithOneLine) {
    connectInstrument();
    const auto memory = sampleTransferBuffer(7, 4, 2);
    firmware().setSurveyMemory(memory);
    state->onExecuteCLICommand(QStringLiteral("getdata"));
    ASSERT_TRUE(test::runUntil([&] { return !state->busy && state->cliLog.size() > 2; }));
    // A 20 ms wait whose condition is never true lets any late log line arrive before the exact
    // comparison below.
    test::runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(state->sectionList.sections.size(), 7u);
    EXPECT_EQ(logged(),
              (QStringList{"getdata",
                           QStringLiteral("getdata: %1 bytes, 7 sections").arg(memory.size())}));

    // With the end marker missing, the answer is incomplete, yet the summary line still reports
    // all 7 sections.
    firmware().faults().byCommand["getdata"] = AnswerFault::noMarker();
    state->onExecuteCLICommand(QStringLiteral("getdata"));
    ASSERT_TRUE(test::runUntil(
        [&] { return !state->busy && state->cliLog.last().startsWith("getdata: "); }));
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Incomplete answer to getdata")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("getdata: %1 bytes, 7 sections").arg(memory.size()));
}

TEST_F(StateFixture, OpenWhileAnExchangeRunsAddsNothing) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.dmp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(dmpText(sampleTransferBuffer(2, 3, 1))));
    file.close();
    // busy is set directly to stand for a running exchange; while it is set, opening lists
    // nothing.
    state->busy = true;
    state->openDmpFiles({file.fileName()});
    EXPECT_TRUE(state->sectionList.sections.empty());
    state->busy = false;
    state->openDmpFiles({file.fileName()});
    EXPECT_EQ(state->sectionList.sections.size(), 2u);
}

TEST_F(StateFixture, OpenRefusesEachBadFileWithItsReasonAndAddsNothing) {
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.dmp")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The "x" sits at zero-based offset 5 of this content, which the message reports as character
    // 5.
    bad.write("2;20;x;");
    bad.close();
    const QString folder = dir.filePath(QStringLiteral("folder.dmp"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The three reasons are joined with "; " in the order the paths were given, and the message
    // ends with a period.
    state->openDmpFiles({folder, bad.fileName(), dir.filePath(QStringLiteral("missing.dmp"))});
    EXPECT_TRUE(state->sectionList.sections.empty());
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_EQ(state->message->text,
              QStringLiteral("Could not open folder.dmp (it is a folder); bad.dmp (not a Quavin "
                             "download, or damaged (malformed item at character 5: \"x\")); "
                             "missing.dmp (No such file or directory)."));
}

// A file whose last section is cut off, and an empty one, open as warnings
// that say what was left out, in the words quavin uses.
TEST_F(StateFixture, OpenSaysWhatWasLeftOutAsAWarning) {
    QTemporaryDir dir;
    // The fixture's last section is cut; 98 bytes are dropped and one whole section is kept.
    const QString cut = QStringLiteral(QUAVIN_SOURCE_DIR "/tests/fixtures/survey-truncated-v5.dmp");
    QFile empty(dir.filePath(QStringLiteral("empty.dmp")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const struct {
        QStringList files;
        QString text;
    } cases[] = {
        {{cut},
         QStringLiteral("Opened 1 section from ") + cut +
             QStringLiteral("; survey-truncated-v5.dmp: the download ends inside a section: its "
                            "last 98 bytes were left out; 1 whole section kept")},
        {{empty.fileName()},
         QStringLiteral("Opened 0 sections from ") + empty.fileName() +
             QStringLiteral("; empty.dmp: holds no sections")},
    };
    for (const auto& c : cases) {
        state->openDmpFiles(c.files);
        ASSERT_TRUE(state->message);
        EXPECT_EQ(state->message->kind, UserMessage::Kind::Warning);
        EXPECT_EQ(state->message->text.toStdString(), c.text.toStdString());
    }
}

// The window's output rule is the tool's: a folder that is not there is an
// error (never created), and the message names the reason.
TEST_F(StateFixture, ExportRefusesAMissingFolderAndCreatesNone) {
    state->showSections(sampleSurvey(2, 4, 2),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    QTemporaryDir dir;
    // Two folder levels are missing; the message names the parent no/such, and the export adds
    // ".svx" to the target.
    const QString target = dir.filePath(QStringLiteral("no/such/cave"));
    dialog.answers.push_back(target);
    run(state->onExport(SurveyFormat::Survex));
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_EQ(state->message->text, QStringLiteral("Could not export to ") + target +
                                        QStringLiteral(".svx: no such folder ") +
                                        dir.filePath(QStringLiteral("no/such")) +
                                        QStringLiteral("."));
    // Not even the first missing level was created.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());
}

// A disk that fills up halfway through an export (a small tmpfs): the file
// that was there stays as it was, and the message names the reason.
TEST_F(StateFixture, AnExportThatFailsHalfwayKeepsTheOldFile) {
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // A 256 KiB tmpfs mounted over the temporary folder fills partway through the export; mounting
    // needs root, so otherwise the test is skipped.
    if (std::system(
            ("mount -t tmpfs -o size=256k tmpfs '" + mountPoint.toStdString() + "' 2>/dev/null")
                .c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
    }
    const QString target = dir.filePath(QStringLiteral("cave.csv"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The 100 KiB old file leaves less room than the 400-section CSV export needs.
    old.write(QByteArray(100 * 1024, 'o'));
    old.close();
    state->showSections(sampleSurvey(400, 12, 2),
                        {SectionSource::Kind::File, QStringLiteral("sample")});
    dialog.answers.push_back(target);  // chosen in the dialog, which asked about replacing it
    run(state->onExport(SurveyFormat::Csv));
    ASSERT_TRUE(state->message);
    const QString text = state->message->text;
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray kept = old.readAll();
    old.close();
    // The text, the old contents and the listing are all captured first, because unmounting hides
    // whatever the tmpfs held.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // Unmounting before the EXPECT checks means a failed comparison still leaves the folder
    // unmounted.
    std::system(("umount '" + mountPoint.toStdString() + "'").c_str());
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_EQ(text, QStringLiteral("Could not export to ") + target +
                        QStringLiteral(": No space left on device."));
    EXPECT_EQ(kept, QByteArray(100 * 1024, 'o'));
    // Only cave.csv remains, so the partly written temporary file beside it was removed.
    EXPECT_EQ(left, QStringList{QStringLiteral("cave.csv")}) << "temporary file removed";
}

}  // namespace
}  // namespace quavin
