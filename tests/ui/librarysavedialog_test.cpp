// The window's own save dialog looking into the library's folder (it opens
// and reads the library's files to tell their types) while the window has the
// library open: the tool's writes made afterwards and the window's undo all
// stay in the library, and the library is whole.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "cavedocument.h"
#include "caveeditdialog.h"
#include "cavestore.h"
#include "caveview.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "taskrunner.h"
#include "toolrun.h"

namespace quavin {
namespace {

// Fixture that writes a library file with a sample download and a two-section cave, then opens
// that cave in a window through a LibraryKeeper; the same file is handed to the command-line tool
// by path(), so the window and the tool work on one library at once.
class LibrarySaveDialogTest : public ::testing::Test {
protected:
    // Holds the library file, its -wal and -shm files and the exported PDF, and is removed with
    // everything in it when the fixture is destroyed.
    QTemporaryDir dir;
    InProcessBackend backend;
    NoSaveDialog dialog;
    // Held by pointer so a test can close window, state and keeper in that order before reopening
    // the file; members are destroyed in reverse order too, window before state before keeper.
    std::unique_ptr<LibraryKeeper> keeper;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> window;
    int64_t caveId = 0;
    // Survey name of the cave's first section; station names for nameStation are built from it, as
    // in firstSection + ".4".
    QString firstSection;
    std::string toolSection;  // a library section in no cave, for the tool

    // std::string because Library and the tool's arguments take it; the keeper gets a QString made
    // from it.
    std::string path() const {
        return dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        {
            Library filling(path());
            const std::vector<uint8_t> bytes = sampleTransferBuffer(4, 6, 2024);
            DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2024;
            filling.importDownload(input);
            std::vector<int64_t> ids;
            for (const auto& listed : filling.sections()) ids.push_back(listed.id);
            // The third imported section is kept for the tool before resize(2) cuts the list to
            // the two that become the cave, so the download must hold at least three sections.
            toolSection = std::to_string(ids[2]);
            ids.resize(2);
            CaveStore store(filling);
            caveId = store.createCave("Grotte Rouge", ids).first;
            const cave::Cave c = store.load(caveId);
            // One join between the cave's two sections; the final check expects exactly one join,
            // so the tool's work and the undo must leave it alone.
            store.addJoin(caveId, {c.sections[1].sectionId, 0}, {c.sections[0].sectionId, 2});
            firstSection = QString::fromStdString(c.sections[0].surveyName);
        }
        keeper = std::make_unique<LibraryKeeper>(QString::fromStdString(path()));
        state = std::make_unique<MyHomePageState>(backend, dialog);
        // State must exist before the window, and the library tab must be added before openCave
        // can show the cave.
        window = std::make_unique<MyHomePage>(*state);
        window->addLibraryTab(*keeper);
        window->resize(1280, 800);
        window->show();
        window->openCave(caveId);
        ASSERT_TRUE(ready());
    }

    CaveView* view() const { return window->caveView(); }
    CaveDocument& document() const { return *window->caveDocument(); }

    // Pumps events and waits up to sixty seconds until the keeper has no pending jobs, the
    // document is not busy and it has left Closed; any other settled status ends the wait, but
    // only Ready makes this return true.
    bool ready() {
        QCoreApplication::processEvents();
        const bool done = test::runUntil(
            [this] {
                return keeper->service().pending() == 0 && !document().busy() &&
                       document().status() != CaveDocument::Status::Closed;
            },
            std::chrono::seconds(60));
        QCoreApplication::processEvents();
        return done && document().status() == CaveDocument::Status::Ready;
    }

    // Puts "--library" and the path right after the first argument, so {"cave", "add", "X"} runs
    // as cave --library <path> add X; args must not be empty.
    test::ToolRun tool(const std::vector<std::string>& args) const {
        std::vector<std::string> all{args.front(), "--library", path()};
        all.insert(all.end(), args.begin() + 1, args.end());
        return test::runTool(QUAVIN_TOOL, all);
    }

    // The station named on the page, as the caver does it.
    void nameStation(const QString& station, const QString& name) {
        auto* find = view()->findChild<QLineEdit*>(QStringLiteral("caveFind"));
        ASSERT_NE(find, nullptr);
        find->clear();
        // Return in the find field comes before the name button, which acts on the station the
        // search found.
        QTest::keyClicks(find, station);
        QTest::keyClick(find, Qt::Key_Return);
        QTest::mouseClick(view()->findChild<QPushButton*>(QStringLiteral("caveNameStation")),
                          Qt::LeftButton);
        QCoreApplication::processEvents();
        QPointer<CaveTextDialog> text =
            view()->findChild<CaveTextDialog*>(QStringLiteral("caveNameDialog"));
        ASSERT_NE(text, nullptr);
        QTest::keyClicks(text->field(), name);
        QTest::mouseClick(text->findChild<QPushButton*>(QStringLiteral("caveDialogOk")),
                          Qt::LeftButton);
        // The QPointer turns null if the dialog is deleted, so either its deletion or its hiding
        // counts as closed.
        ASSERT_TRUE(test::runUntil([&] { return !text || !text->isVisible(); }));
        ASSERT_TRUE(ready());
    }

    // EXPORT -> the map as PDF, its save dialog taken into the library's
    // folder until it has told every file's type, the file name typed there.
    void exportPdfThroughTheLibrarysFolder() {
        QAction* pdf = view()->findChild<QAction*>(QStringLiteral("caveExportMap500"));
        ASSERT_NE(pdf, nullptr);
        ASSERT_TRUE(pdf->isEnabled());
        pdf->trigger();
        QPointer<QFileDialog> save;
        // The assignment inside the lambda keeps the found dialog in save while its truth ends the
        // wait.
        ASSERT_TRUE(test::runUntil([&] { return (save = view()->findChild<QFileDialog*>()); }));
        // The rest needs Qt's widget dialog, with its file-name field and file system model, not a
        // native one.
        ASSERT_TRUE(save->testOption(QFileDialog::DontUseNativeDialog) ||
                    save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            << "Qt's own dialog";
        save->setDirectory(dir.path());
        auto* model = save->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString files[] = {QString::fromStdString(path()),
                                 QString::fromStdString(path() + "-wal"),
                                 QString::fromStdString(path() + "-shm")};
        // Waits until the dialog's model has listed the library file and its -wal and -shm files
        // and given each a type, so the dialog has opened and read them while the window holds the
        // library open.
        const bool typed = test::runUntil([&] {
            for (const QString& file : files) {
                const QModelIndex index = model->index(file);
                if (!index.isValid() || model->type(index).isEmpty()) return false;
            }
            return true;
        });
        ASSERT_TRUE(typed) << "the dialog listed the library's files";
        const QString pdfPath = dir.filePath(QStringLiteral("Grotte Rouge.pdf"));
        save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pdfPath);
        // Accepts as the Save button would, with the typed full path as the chosen file.
        QMetaObject::invokeMethod(save.data(), "accept");
        auto* line = view()->findChild<QLabel*>(QStringLiteral("caveExportLine"));
        // The export runs after the dialog closes; the status line starting with "Exported" marks
        // its end, and the file must then be non-empty.
        ASSERT_TRUE(test::runUntil([&] { return line->text().startsWith("Exported"); }))
            << line->text().toStdString();
        EXPECT_TRUE(QFileInfo(pdfPath).size() > 0);
    }
};

TEST_F(LibrarySaveDialogTest, ThePdfSavedBesideTheLibraryLosesNothingOfTheToolOrTheWindow) {
    exportPdfThroughTheLibrarysFolder();

    // The tool reads (and ends as if it were the library's last user), then
    // makes a cave and fills it.
    EXPECT_EQ(tool({"cave", "list"}).exitCode, 0);
    ASSERT_EQ(tool({"cave", "new", "Tool cave"}).exitCode, 0);
    const test::ToolRun filled = tool({"cave", "add", "Tool cave", "--section", toolSection});
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    // The window's library sees it.
    EXPECT_TRUE(keeper->service().wait([](LibraryContext& c) {
        return c.caves.caveId("Tool cave").has_value();
    })) << "the window reads another library than the tool";

    // The window names a station, takes it back, and quits.
    nameStation(firstSection + ".4", QStringLiteral("sump 1"));
    QAction* undo = window->findChild<QAction*>(QStringLiteral("undo"));
    ASSERT_NE(undo, nullptr);
    // The undo action's text naming "sump 1" shows the naming reached the undo history before it
    // is undone.
    ASSERT_TRUE(test::runUntil([&] { return undo->text().contains(QStringLiteral("sump 1")); }))
        << undo->text().toStdString();
    undo->trigger();
    // Waits until the undo has been carried out by the library service, not only triggered.
    ASSERT_TRUE(test::runUntil([&] {
        return keeper->service().pending() == 0 && !undo->text().contains("sump 1");
    })) << undo->text().toStdString();
    ASSERT_TRUE(ready());
    // Closing window, state and keeper releases the window's hold on the file before it is
    // reopened directly below.
    window.reset();
    state.reset();
    keeper.reset();

    {
        Library library(path());
        CaveStore store(library);
        const std::optional<int64_t> toolCave = store.caveId("Tool cave");
        ASSERT_TRUE(toolCave) << "the tool's cave is lost";
        const cave::Cave made = store.load(*toolCave);
        EXPECT_EQ(made.sections.size(), 1u) << "the tool's section is lost";
        EXPECT_EQ(made.trips.size(), 1u);
        const cave::Cave after = store.load(caveId);
        EXPECT_EQ(after.sections.size(), 2u);
        EXPECT_EQ(after.joins.size(), 1u);
        // No station names left means the window's undo reached the file, not only the open
        // document.
        EXPECT_TRUE(after.stationNames.empty()) << "the window's undo is lost";
    }
    const test::ToolRun check = tool({"library", "check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // The history goes on from the window's undo.
    const test::ToolRun redo = tool({"cave", "--redo"});
    EXPECT_EQ(redo.exitCode, 0) << redo.out << redo.err;
    EXPECT_NE(redo.out.find("sump 1"), std::string::npos) << redo.out;
}

}  // namespace
}  // namespace quavin
