// The cave page's own edits, done as a caver does them (type, click,
// confirm) on a real library file and the real cavern, each checked in the
// library afterwards: a station found and centred, fixed three ways, named;
// a trip calibrated with its team; a join and a fixed point removed; a
// refusal shown in the dialog or on the page where the caver acted.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "cavecanvas.h"
#include "cavedocument.h"
#include "caveeditdialog.h"
#include "cavefixdialog.h"
#include "cavestore.h"
#include "cavetripdialog.h"
#include "caveview.h"
#include "coordinatesystem.h"
#include "demodivecave.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "librarytab.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "taskrunner.h"

namespace quavin {
namespace {

// Each test starts from a fresh library file holding a three-section cave with one join, shown on
// its page in a real window. C++ destroys members in reverse order, so the window goes first, then
// the state, the keeper and lastly the temporary directory with the file.
class CavePageTest : public ::testing::Test {
protected:
    // Holds library.sqlite for one test; the directory and the file are removed when the fixture
    // is destroyed.
    QTemporaryDir dir;
    InProcessBackend backend;
    NoSaveDialog dialog;
    // Made only after SetUp has filled and closed the file, so the window opens the library as it
    // was written.
    std::unique_ptr<LibraryKeeper> keeper;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> window;
    // Set in SetUp from createCave; every stored() read and every page opened uses this cave.
    int64_t caveId = 0;
    // The three sections' names in the cave ("P04").
    QString s0, s1, s2;

    // Each check opens its own Library on this path, so it reads what the page actually wrote to
    // the file rather than the window's copy.
    std::string path() const {
        return dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    }

    // A cave of the first `sections` sections of a sample download, open on its page.
    void SetUp() override {
        {
            // Scoped so this connection is closed before the keeper opens the same file.
            Library filling(path());
            const std::vector<uint8_t> bytes = sampleTransferBuffer(8, 6, 2024);
            DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2024;
            filling.importDownload(input);
            std::vector<int64_t> ids;
            for (const auto& listed : filling.sections()) ids.push_back(listed.id);
            // A fatal failure here ends SetUp, and gtest then skips the test body.
            ASSERT_GE(ids.size(), 3u);
            // Only the first three sections, in the order the library lists them, go into the
            // cave.
            ids.resize(3);
            CaveStore store(filling);
            // createCave returns a pair; its first member is the new cave's id.
            caveId = store.createCave("Grotte Rouge", ids).first;
            // P02 hangs off P01's third station, so the cave is one survey.
            const cave::Cave c = store.load(caveId);
            // Station references are (section id, station index) pairs with 0-based indexes. The
            // cave is loaded first so these references, and s0 to s2 below, follow the cave's own
            // order of sections.
            store.addJoin(caveId, {c.sections[1].sectionId, 0}, {c.sections[0].sectionId, 2});
            // Tests build typed station names from these, for example s0 + ".4" for station 4 of
            // the first section.
            s0 = QString::fromStdString(c.sections[0].surveyName);
            s1 = QString::fromStdString(c.sections[1].surveyName);
            s2 = QString::fromStdString(c.sections[2].surveyName);
        }
        keeper = std::make_unique<LibraryKeeper>(QString::fromStdString(path()));
        state = std::make_unique<MyHomePageState>(backend, dialog);
        window = std::make_unique<MyHomePage>(*state);
        // The library tab must exist before openCave, because the page reads the cave through this
        // keeper.
        window->addLibraryTab(*keeper);
        // A fixed size gives the plan a known rectangle, so the centring checks compare against a
        // stable centre.
        window->resize(1280, 800);
        window->show();
        window->openCave(caveId);
        // SetUp fails unless the cave reaches Ready within ready()'s 60 seconds.
        ASSERT_TRUE(ready());
    }

    CaveView* view() const { return window->caveView(); }
    // Dereferences the window's document pointer, so a cave must already have been opened.
    CaveDocument& document() const { return *window->caveDocument(); }

    // Runs the window until the library and the cave are quiet again.
    bool ready() {
        // Lets queued work start before polling; otherwise the predicate could be true before any
        // request was made.
        QCoreApplication::processEvents();
        // Waits until the library has no pending jobs, the document is not busy and it is no
        // longer Closed. That covers an open or reload still in flight.
        const bool done = test::runUntil(
            [this] {
                return keeper->service().pending() == 0 && !document().busy() &&
                       document().status() != CaveDocument::Status::Closed;
            },
            std::chrono::seconds(60));
        // Lets the widgets apply the last results before the caller inspects them.
        QCoreApplication::processEvents();
        // A timeout or a Failed status both give false, so callers can ASSERT on it.
        return done && document().status() == CaveDocument::Status::Ready;
    }

    cave::Cave stored() {
        // A new connection on each call, so every read reflects the file at that moment.
        Library library(path());
        return CaveStore(library).load(caveId);
    }

    template <class T>
    T* child(const QString& name) const {
        auto* found = window->findChild<T*>(name);
        // EXPECT rather than ASSERT: the test goes on, and the missing object name is printed.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void find(const QString& text) {
        auto* field = child<QLineEdit>(QStringLiteral("caveFind"));
        // Cleared first so an earlier search's text does not prefix the new one.
        field->clear();
        QTest::keyClicks(field, text);
        // Return starts the search; the page's answer goes to the chosen station or to the edit
        // line.
        QTest::keyClick(field, Qt::Key_Return);
    }

    void click(const QString& name) {
        auto* button = child<QPushButton>(name);
        // A disabled button fails the test, and the click is skipped.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Confirms the open dialog and runs until it stored its edit (closed) or refused it.
    void confirm(CaveEditDialog* dialog) {
        // QPointer becomes null if the dialog is deleted when it closes, so the waits below never
        // touch a freed widget.
        QPointer<CaveEditDialog> open(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("caveDialogOk")),
                          Qt::LeftButton);
        // The first wait ends once the dialog has finished storing, or has closed or been deleted.
        test::runUntil([&] { return !open || !open->isVisible() || !open->storing(); });
        // A refused edit leaves the dialog open with a problem. An accepted one closes it. The
        // wait allows up to 5 seconds for either outcome.
        test::runUntil([&] { return !open || !open->isVisible() || !open->problem().isEmpty(); },
                       std::chrono::seconds(5));
        // Lets the page read the cave again after a stored edit, before the caller checks the file
        // and the page.
        ready();
    }

    template <class T>
    T* openDialog(const QString& name) {
        // A dialog opened by a queued signal only exists after events are processed.
        QCoreApplication::processEvents();
        // Searched under the cave view, so only dialogs opened by the cave page are found.
        auto* found = view()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        if (found) {
            EXPECT_TRUE(found->isVisible());
        }
        return found;
    }

    QString stationName(std::size_t station) const {
        // Indexes the processed result's stations; result() must be non-null, which holds after
        // ready().
        return QString::fromStdString(document().result()->stations[station].name);
    }
};

TEST_F(CavePageTest, TheSearchFieldChoosesCentresAndRingsTheStation) {
    struct Case {
        QString typed;
        QString found;  // the station's name as shown; empty when none
    };
    // The join from SetUp merges s1.0 into s0.2, so typing either name lands on the same point.
    // "Q99.1" names no station in this cave.
    const Case cases[] = {
        {s0 + ".4", s0 + ".4"}, {s0.toLower() + ".4", s0 + ".4"},  // case ignored
        {s2, s2 + ".0"},                                           // a section: its first station
        {s1 + ".0", s0 + ".2"},  // joined: the point bears its first station's name
        {"Q99.1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // From a drawing fitted to the whole cave, so that centring moves it.
        view()->plan()->fit();
        find(c.typed);
        if (c.found.isEmpty()) {
            // A miss only shows text in the edit line; continue skips the selection and centring
            // checks, which would not apply.
            EXPECT_TRUE(view()->editLine()->text().contains(QStringLiteral("No station")))
                << view()->editLine()->text().toStdString();
            continue;
        }
        // chosenStation is an optional index into the processed stations; it is empty when nothing
        // is chosen.
        ASSERT_TRUE(view()->chosenStation());
        const std::size_t station = *view()->chosenStation();
        EXPECT_EQ(stationName(station), c.found);
        // The plan and the profile must both mark the same station.
        EXPECT_EQ(view()->plan()->selectedStation(), station);
        EXPECT_EQ(view()->profile()->selectedStation(), station);
        // The station's screen position must lie within one pixel of the plan widget's centre, in
        // both axes.
        const QPointF at = view()->plan()->stationOnScreen(station);
        const QPointF middle = QRectF(view()->plan()->rect()).center();
        EXPECT_NEAR(at.x(), middle.x(), 1.0);
        EXPECT_NEAR(at.y(), middle.y(), 1.0);
        EXPECT_TRUE(
            view()->findChild<QLabel*>(QStringLiteral("caveStation"))->text().contains(c.found));
    }
}

// Each way of fixing a station, typed into the dialog, lands in the library
// as that fixed point; the list beside the drawing shows it and removes it.
TEST_F(CavePageTest, FixesAStationEachWayAndRemovesTheFixedPoint) {
    // Checked first, so a build without this coordinate system fails here and not inside the
    // dialog case.
    const std::optional<cave::CoordinateSystem> utm = cave::lookupEpsg(32633);
    ASSERT_TRUE(utm);
    // The expected grid coordinates come from the same conversion, in the same system, as the
    // typed latitude and longitude; first is x and second is y.
    const auto grid = cave::fromLatLon(32633, {46.5, 13.6});
    ASSERT_TRUE(grid);
    struct Case {
        const char* name;
        std::function<void(CaveFixDialog&)> type;
        cave::FixedPoint::Kind kind;
        int epsg;
        double x, y, z;
        std::optional<double> depthOffset;  // of the station's trip afterwards, when set
    };
    // Each case ends by removing its fixed point, so every case starts from none, and the check
    // for exactly one fixed point holds each time.
    const Case cases[] = {
        {"local origin",
         [](CaveFixDialog& d) {
             d.setKind(CaveFixDialog::LocalOrigin);
             // A local origin stores x and y as 0 with the typed altitude as z. The expected trip
             // depth offset is 0.0.
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixAltitude"))->setValue(812.5);
         },
         cave::FixedPoint::Kind::LocalOrigin, 0, 0.0, 0.0, 812.5, 0.0},
        {"water surface and the gauge's offset",
         [](CaveFixDialog& d) {
             d.setKind(CaveFixDialog::WaterSurface);
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixSurfaceAltitude"))->setValue(240);
             // The typed gauge value of -0.3 is expected to become the depth offset of the
             // station's trip, next to z = 240.
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixGauge"))->setValue(-0.3);
         },
         cave::FixedPoint::Kind::WaterSurface, 0, 0.0, 0.0, 240.0, -0.3},
        {"latitude and longitude in a system found by name",
         [](CaveFixDialog& d) {
             d.setKind(CaveFixDialog::Coordinates);
             auto* search = d.findChild<QLineEdit*>(QStringLiteral("caveFixSearch"));
             QTest::keyClicks(search, QStringLiteral("UTM 33N"));
             QTest::keyClick(search, Qt::Key_Return);
             auto* found = d.findChild<QListWidget*>(QStringLiteral("caveFixFound"));
             // Selects the listed system whose item data is 32633; when several rows match, the
             // last one wins.
             for (int row = 0; row < found->count(); ++row) {
                 if (found->item(row)->data(Qt::UserRole).toInt() == 32633)
                     found->setCurrentRow(row);
             }
             // With this box checked, X and Y carry latitude 46.5 and longitude 13.6, matching the
             // fromLatLon call above.
             d.findChild<QCheckBox*>(QStringLiteral("caveFixLatLon"))->setChecked(true);
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixX"))->setValue(46.5);
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixY"))->setValue(13.6);
             d.findChild<QDoubleSpinBox*>(QStringLiteral("caveFixZ"))->setValue(1020);
         },
         cave::FixedPoint::Kind::Coordinates,
         32633,
         grid->first,
         grid->second,
         1020.0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Station 0 of the first section becomes the chosen station, which the fix button acts on.
        find(s0 + ".0");
        click(QStringLiteral("caveFixStation"));
        auto* fix = openDialog<CaveFixDialog>(QStringLiteral("caveFixDialog"));
        ASSERT_NE(fix, nullptr);
        c.type(*fix);
        confirm(fix);
        // Looked up by type alone: no fix dialog of any name may remain under the page.
        ASSERT_EQ(view()->findChild<CaveFixDialog*>(), nullptr) << "still open";

        const cave::Cave after = stored();
        ASSERT_EQ(after.fixedPoints.size(), 1u);
        const cave::FixedPoint& point = after.fixedPoints[0];
        EXPECT_EQ(point.station, (cave::StationRef{after.sections[0].sectionId, 0}));
        EXPECT_EQ(point.kind, c.kind);
        EXPECT_EQ(point.epsg, c.epsg);
        EXPECT_NEAR(point.x, c.x, 0.01);
        EXPECT_NEAR(point.y, c.y, 0.01);
        EXPECT_NEAR(point.z, c.z, 0.001);
        // Only the trip of the first section is checked, and only when the case expects an offset.
        for (const cave::Trip& trip : after.trips) {
            if (trip.id == after.sections[0].tripId && c.depthOffset) {
                EXPECT_NEAR(trip.calibration.depthOffset, *c.depthOffset, 1e-9);
            }
        }
        EXPECT_EQ(document().cave().fixedPoints, after.fixedPoints) << "the page reads it again";

        // Listed beside the drawing, and removed from there.
        auto* links = child<QListWidget>(QStringLiteral("caveLinks"));
        // -1 means not found; when several rows match, the last matching row is kept.
        int row = -1;
        for (int r = 0; r < links->count(); ++r) {
            if (links->item(r)->text().startsWith(s0 + ".0 fixed")) row = r;
        }
        ASSERT_GE(row, 0);
        links->setCurrentRow(row);
        click(QStringLiteral("caveRemoveLink"));
        // Waits for the removal to be stored and read back before the file is checked.
        ready();
        EXPECT_TRUE(stored().fixedPoints.empty());
        EXPECT_TRUE(view()->editLine()->text().startsWith("Removed: " + s0 + ".0 fixed"));
    }
}

// What the library refuses is said in the dialog, which stays open with what
// was typed; what the dialog can tell itself never reaches the library.
TEST_F(CavePageTest, ARefusedFixOrNameIsShownInItsDialog) {
    {
        // A fix at station 0 and the name "entrance" at station 4 are written behind the window's
        // back, to set up the refusals below.
        Library library(path());
        CaveStore store(library);
        const cave::Cave c = store.load(caveId);
        cave::FixedPoint origin;
        origin.station = {c.sections[0].sectionId, 0};
        origin.z = 100.0;
        store.addFixedPoint(caveId, origin);
        store.renameStation(caveId, {c.sections[0].sectionId, 4}, "entrance");
    }
    bool reloaded = false;
    // The page does not see these writes by itself, so the test reloads it and waits for the
    // reload task to finish.
    ASSERT_TRUE(test::runTask(document().reload(), reloaded).finished);
    ASSERT_TRUE(ready());

    find(s0 + ".0");
    click(QStringLiteral("caveFixStation"));
    auto* fix = openDialog<CaveFixDialog>(QStringLiteral("caveFixDialog"));
    ASSERT_NE(fix, nullptr);
    // Fixing a fixed station again replaces its fix from the dialog, which closes.
    QPointer<CaveFixDialog> replaced = fix;
    // Confirmed with nothing typed: the existing fix is replaced, and no problem is shown.
    confirm(fix);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return replaced.isNull() || !replaced->isVisible(); }, 10000));
    ASSERT_TRUE(ready());
    find(s0 + ".0");
    click(QStringLiteral("caveFixStation"));
    fix = openDialog<CaveFixDialog>(QStringLiteral("caveFixDialog"));
    ASSERT_NE(fix, nullptr);
    // An EPSG code PROJ does not know is refused before the library is asked.
    fix->setKind(CaveFixDialog::Coordinates);
    fix->findChild<QLineEdit*>(QStringLiteral("caveFixEpsg"))->setText(QStringLiteral("99999"));
    // The wait in confirm ends when the problem text appears, because the dialog stays open.
    confirm(fix);
    EXPECT_TRUE(fix->problem().contains(QStringLiteral("EPSG:99999")))
        << fix->problem().toStdString();
    // A refused dialog stays open, so the test closes it itself before opening the next one.
    fix->reject();

    find(s0 + ".1");
    click(QStringLiteral("caveNameStation"));
    auto* name = openDialog<CaveTextDialog>(QStringLiteral("caveNameDialog"));
    ASSERT_NE(name, nullptr);
    // "Entrance" differs only in letter case from the stored "entrance" at station 4, and the test
    // expects it to be refused as a duplicate.
    QTest::keyClicks(name->field(), QStringLiteral("Entrance"));
    confirm(name);
    ASSERT_TRUE(name->isVisible());
    EXPECT_TRUE(name->problem().contains(QStringLiteral("already the name of ") + s0 + ".4"))
        << name->problem().toStdString();
    // Another name is taken, and the page finds the station by it.
    name->field()->setText(QStringLiteral("sump 1"));
    confirm(name);
    ASSERT_EQ(view()->findChild<CaveTextDialog*>(), nullptr);
    const cave::Cave after = stored();
    // Two names: "entrance" from the setup and the new "sump 1".
    ASSERT_EQ(after.stationNames.size(), 2u);
    bool named = false;
    for (const cave::StationName& n : after.stationNames)
        named |=
            n.name == "sump 1" && n.station == cave::StationRef{after.sections[0].sectionId, 1};
    EXPECT_TRUE(named);
    // Typed in capitals; the search ignores case and finds the station by its new name.
    find(QStringLiteral("SUMP 1"));
    ASSERT_TRUE(view()->chosenStation());
    EXPECT_EQ(stationName(*view()->chosenStation()), QStringLiteral("sump 1"));
}

TEST_F(CavePageTest, ATripsCalibrationTeamAndNotesAreTypedInItsDialog) {
    auto* trips = child<QListWidget>(QStringLiteral("caveTrips"));
    ASSERT_GE(trips->count(), 1);
    // The first listed trip is edited; the checks below read it back as stored().trips[0].
    trips->setCurrentRow(0);
    click(QStringLiteral("caveEditTrip"));
    auto* trip = openDialog<CaveTripDialog>(QStringLiteral("caveTripDialog"));
    ASSERT_NE(trip, nullptr);
    // Choosing Value means the typed degrees are stored as declination in degrees, as checked
    // after saving.
    trip->findChild<QComboBox*>(QStringLiteral("caveTripDeclination"))
        ->setCurrentIndex(CaveTripDialog::Value);
    // What a typed value means is said beside it.
    EXPECT_TRUE(trip->findChild<QLabel*>(QStringLiteral("caveTripDeclinationHelp"))
                    ->text()
                    .contains(QStringLiteral("magnetic to true north, east positive")));
    trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripDegrees"))->setValue(2.75);
    trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripTape"))->setValue(0.12);
    trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripCompass"))->setValue(-1.5);
    trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripDepth"))->setValue(0.4);
    // The spin boxes hold the instrument's bounds.
    EXPECT_EQ(trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripTape"))->maximum(), 10.0);
    auto* team = trip->findChild<QTableWidget*>(QStringLiteral("caveTripTeam"));
    // Each addMember appends an empty row, so item(rowCount() - 1, 0) is the new row's name cell.
    trip->addMember();
    team->item(team->rowCount() - 1, 0)->setText(QStringLiteral("A/B/C"));
    trip->addMember();
    team->item(team->rowCount() - 1, 0)->setText(QStringLiteral("Ana Roux"));
    team->item(team->rowCount() - 1, 1)->setText(QStringLiteral("tape, diver"));
    trip->addMember();  // left empty: no one
    trip->findChild<QPlainTextEdit*>(QStringLiteral("caveTripNotes"))
        ->setPlainText(QStringLiteral("Visibility 3 m"));
    confirm(trip);
    // Two slashes: refused by the library, said in the dialog, nothing stored.
    ASSERT_TRUE(trip->isVisible());
    EXPECT_FALSE(trip->problem().isEmpty());
    // The refusal stored nothing, not even the two valid members.
    EXPECT_TRUE(stored().trips[0].team.empty());
    // After three addMember calls the last three rows are "A/B/C", "Ana Roux" and the empty one,
    // so rowCount() - 3 is the "A/B/C" row being corrected.
    team->item(team->rowCount() - 3, 0)->setText(QStringLiteral("Bo Lind"));
    confirm(trip);
    ASSERT_EQ(view()->findChild<CaveTripDialog*>(), nullptr) << trip->problem().toStdString();

    const cave::Trip after = stored().trips[0];
    EXPECT_EQ(after.calibration.declination, cave::Calibration::Declination::Degrees);
    EXPECT_DOUBLE_EQ(after.calibration.declinationDegrees, 2.75);
    EXPECT_DOUBLE_EQ(after.calibration.tapeOffset, 0.12);
    EXPECT_DOUBLE_EQ(after.calibration.compassOffset, -1.5);
    EXPECT_DOUBLE_EQ(after.calibration.depthOffset, 0.4);
    // The empty row is dropped and the order is kept. "tape, diver" is split at the comma, with
    // the space trimmed, into two roles. "Bo Lind" has no roles.
    const std::vector<cave::TeamMember> expected{{"Bo Lind", {}}, {"Ana Roux", {"tape", "diver"}}};
    EXPECT_EQ(after.team, expected);
    EXPECT_EQ(after.notes, "Visibility 3 m");
    // The trips list row is rewritten with the new declination.
    EXPECT_TRUE(trips->item(0)->text().contains(QStringLiteral("declination 2.75")))
        << trips->item(0)->text().toStdString();
}

TEST_F(CavePageTest, AJoinIsRemovedFromTheList) {
    auto* links = child<QListWidget>(QStringLiteral("caveLinks"));
    // The only link is the join made in SetUp.
    ASSERT_EQ(links->count(), 1);
    EXPECT_EQ(links->item(0)->text(), "Join " + s1 + ".0 = " + s0 + ".2");
    links->setCurrentRow(0);
    click(QStringLiteral("caveRemoveLink"));
    ASSERT_TRUE(ready());
    EXPECT_TRUE(stored().joins.empty());
    EXPECT_TRUE(document().cave().joins.empty());
    // An empty list still shows one placeholder row.
    EXPECT_EQ(links->item(0)->text(), QStringLiteral("None yet"));
}

// The question the page opened (open()ed: it does not block), answered.
void answer(QWidget* view, const QString& name, QMessageBox::StandardButton button,
            QString* text = nullptr) {
    // A box opened with open() appears only after events are processed.
    QCoreApplication::processEvents();
    auto* box = view->findChild<QMessageBox*>(name);
    ASSERT_NE(box, nullptr) << name.toStdString();
    // The text is read before the click, which closes the box.
    if (text) *text = box->text();
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    // Delivers the answer so the page can act on it.
    QCoreApplication::processEvents();
}

TEST_F(CavePageTest, TheCaveIsRenamedAndDeletedAfterAQuestionItsSectionsStay) {
    {
        Library library(path());
        // A second cave whose name the rename below must not take.
        CaveStore(library).createCave("Grotte Bleue");
    }
    click(QStringLiteral("caveRename"));
    auto* rename = openDialog<CaveTextDialog>(QStringLiteral("caveRenameDialog"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->field()->text(), QStringLiteral("Grotte Rouge"));
    // A name another cave has is refused in the dialog.
    rename->field()->setText(QStringLiteral("grotte bleue"));
    confirm(rename);
    ASSERT_TRUE(rename->isVisible());
    EXPECT_FALSE(rename->problem().isEmpty());
    EXPECT_EQ(stored().name, "Grotte Rouge");
    rename->field()->setText(QStringLiteral("Grotte Noire"));
    confirm(rename);
    ASSERT_EQ(view()->findChild<CaveTextDialog*>(), nullptr) << rename->problem().toStdString();
    EXPECT_EQ(stored().name, "Grotte Noire");
    EXPECT_EQ(child<QLabel>(QStringLiteral("caveTitle"))->text(), QStringLiteral("Grotte Noire"));

    // Counted after the rename and before the delete, to show that deleting the cave leaves every
    // section in the library.
    std::size_t sectionsBefore = 0;
    {
        Library library(path());
        sectionsBefore = library.sections().size();
    }
    QString question;
    click(QStringLiteral("caveDelete"));
    answer(view(), QStringLiteral("caveDeleteQuestion"), QMessageBox::Cancel, &question);
    EXPECT_TRUE(question.contains(QStringLiteral("Grotte Noire"))) << question.toStdString();
    // The question counts the cave's three sections, which stay in the library.
    EXPECT_TRUE(question.contains(QStringLiteral("3 sections stay"))) << question.toStdString();
    ready();
    EXPECT_EQ(stored().name, "Grotte Noire");

    click(QStringLiteral("caveDelete"));
    answer(view(), QStringLiteral("caveDeleteQuestion"), QMessageBox::Yes);
    // Deleting the open cave leaves its page.
    EXPECT_TRUE(test::runUntil([this] { return !view()->isVisible(); }));
    Library library(path());
    CaveStore store(library);
    // caveId returns an optional; it is empty for a name no cave has.
    EXPECT_FALSE(store.caveId("Grotte Noire"));
    EXPECT_TRUE(store.caveId("Grotte Bleue"));
    EXPECT_EQ(library.sections().size(), sectionsBefore);
}

TEST_F(CavePageTest, TakingASectionOutAsksNamingItsJoins) {
    auto* sections = child<QListWidget>(QStringLiteral("caveSections"));
    ASSERT_EQ(sections->count(), 3);
    sections->setCurrentRow(1);  // the section joined to the first
    QString question;
    click(QStringLiteral("caveRemoveSection"));
    // The test waits, not just processes events once, until the question exists before answering
    // it.
    ASSERT_TRUE(test::runUntil([this] {
        return view()->findChild<QMessageBox*>(QStringLiteral("caveRemoveSectionQuestion"));
    }));
    answer(view(), QStringLiteral("caveRemoveSectionQuestion"), QMessageBox::Cancel, &question);
    // The question names both ends of the SetUp join that goes with this section.
    EXPECT_TRUE(question.contains(s1 + ".0")) << question.toStdString();
    EXPECT_TRUE(question.contains(s0 + ".2")) << question.toStdString();
    // Cancel removes nothing.
    EXPECT_EQ(stored().sections.size(), 3u);

    sections->setCurrentRow(1);
    click(QStringLiteral("caveRemoveSection"));
    ASSERT_TRUE(test::runUntil([this] {
        return view()->findChild<QMessageBox*>(QStringLiteral("caveRemoveSectionQuestion"));
    }));
    answer(view(), QStringLiteral("caveRemoveSectionQuestion"), QMessageBox::Yes);
    ASSERT_TRUE(ready());
    const cave::Cave after = stored();
    ASSERT_EQ(after.sections.size(), 2u);
    // With the middle section gone, the former third section is now the second.
    EXPECT_EQ(QString::fromStdString(after.sections[1].surveyName), s2);
    // The join went with the section it hung on.
    EXPECT_TRUE(after.joins.empty());
    EXPECT_EQ(document().cave().sections.size(), 2u);
    EXPECT_EQ(sections->count(), 2);
}

// The depth of station k of a section: its shot's reading at the start (the
// last station: the last shot's at the end), with the trip's offset.
double depthOf(const cave::Cave& c, const cave::StationRef& ref) {
    for (const cave::CaveSection& s : c.sections) {
        if (s.sectionId != ref.sectionId) continue;
        const auto& shots = s.section.shots;
        const auto k = static_cast<std::size_t>(ref.station);
        // Station k starts shot k, so its depth is that shot's depthIn. The station after the last
        // shot ends it: with 4 shots, station 4 takes shots[3].depthOut.
        double depth = k < shots.size() ? shots[k].depthIn : shots.back().depthOut;
        for (const cave::Trip& trip : c.trips) {
            // Adds the depth offset of the section's own trip.
            if (trip.id == s.tripId) depth += trip.calibration.depthOffset;
        }
        return depth;
    }
    // A reference to a section not in the cave gives 0.0.
    return 0.0;
}

// Dragging one station onto another asks first; the question names both
// depths (the trips' offsets in) when they are more than 0.5 m apart.
TEST_F(CavePageTest, AJoinWhoseDepthsDisagreeIsAskedNamingBothDepths) {
    const cave::Cave c = stored();
    // a and b lie on different trips, so changing b's trip offset moves b alone.
    ASSERT_NE(c.sections[0].tripId, c.sections[2].tripId);
    const cave::StationRef a{c.sections[2].sectionId, 0};
    const cave::StationRef b{c.sections[0].sectionId, 4};
    struct Case {
        const char* name;
        double apart;  // b's depth minus a's, made so by b's trip's depth offset
        bool named;
    };
    // 6.03 m is over the 0.5 m limit, so both depths should be named; 0.3 m is under it.
    const Case cases[] = {{"6.03 m apart", 6.03, true}, {"0.3 m apart", 0.3, false}};
    // Declared outside the loop so the final Yes join reuses the last case's points.
    std::optional<std::size_t> from, onto;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            Library library(path());
            CaveStore store(library);
            const cave::Cave now = store.load(caveId);
            cave::Trip trip;
            for (const cave::Trip& t : now.trips) {
                if (t.id == now.sections[0].tripId) trip = t;
            }
            cave::Calibration calibration = trip.calibration;
            // The offset is zeroed first, so depthOf(zeroed, b) gives b's depth without it.
            calibration.depthOffset = 0.0;
            store.setCalibration(trip.id, calibration);
            const cave::Cave zeroed = store.load(caveId);
            // For example, with a at 10.00 m, b's raw depth at 12.00 m and apart = 6.03: offset =
            // 10 + 6.03 - 12 = 4.03, so b reads 16.03 m.
            calibration.depthOffset = depthOf(zeroed, a) + k.apart - depthOf(zeroed, b);
            store.setCalibration(trip.id, calibration);
        }
        bool reloaded = false;
        // The calibration was written outside the window, so the page is reloaded.
        ASSERT_TRUE(test::runTask(document().reload(), reloaded).finished);
        ASSERT_TRUE(ready());
        const cave::Cave now = document().cave();
        const auto& stations = document().result()->stations;
        // A processed point can hold several station references because of joins, so the indexes
        // of a and b are found by scanning each point's refs.
        for (std::size_t i = 0; i < stations.size(); ++i) {
            for (const cave::StationRef& ref : stations[i].refs) {
                if (ref == a) from = i;
                if (ref == b) onto = i;
            }
        }
        ASSERT_TRUE(from && onto);
        view()->askToJoin(*from, *onto);
        QString question;
        answer(view(), QStringLiteral("caveJoinQuestion"), QMessageBox::Cancel, &question);
        // Depths formatted with two decimals and " m", as the question is expected to show them.
        const QString depthA = QString::number(depthOf(now, a), 'f', 2) + " m";
        const QString depthB = QString::number(depthOf(now, b), 'f', 2) + " m";
        EXPECT_EQ(question.contains(depthA) && question.contains(depthB), k.named)
            << question.toStdString();
        ASSERT_TRUE(ready());
        // Only the SetUp join remains after Cancel.
        EXPECT_EQ(stored().joins.size(), 1u) << "cancelled: no join";
    }
    // Yes joins them, depths or not.
    view()->askToJoin(*from, *onto);
    answer(view(), QStringLiteral("caveJoinQuestion"), QMessageBox::Yes);
    ASSERT_TRUE(ready());
    // The SetUp join plus the new one.
    EXPECT_EQ(stored().joins.size(), 2u);
}

// The demo's dive in three sections: its suggested joins agree in depth, so
// the caver's click on JOIN THE CHOSEN joins without asking again.
TEST_F(CavePageTest, ASuggestionWhoseDepthsAgreeIsJoinedOnTheCaversClick) {
    int64_t dive = 0;
    {
        Library library(path());
        // Builds the demo cave in the same file and returns its id; the test stops if it is 0.
        dive = test::demoDiveCave(library);
        ASSERT_NE(dive, 0);
    }
    // The same window switches to the demo cave.
    window->openCave(dive);
    ASSERT_TRUE(ready());
    // The demo cave gives exactly two suggested joins.
    ASSERT_EQ(document().suggestions().size(), 2u);
    auto* suggestions = child<QListWidget>(QStringLiteral("caveSuggestions"));
    suggestions->setCurrentRow(0);
    click(QStringLiteral("caveApplySuggestion"));
    // Gives the page one chance to open a question; none should appear for depths that agree.
    QCoreApplication::processEvents();
    EXPECT_EQ(view()->findChild<QMessageBox*>(QStringLiteral("caveJoinQuestion")), nullptr);
    ASSERT_TRUE(ready());
    Library library(path());
    // Read from the file: applying the suggestion stored exactly one join.
    EXPECT_EQ(CaveStore(library).load(dive).joins.size(), 1u);
}

}  // namespace
}  // namespace quavin
