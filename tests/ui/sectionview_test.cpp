// The section page: summary and table texts, the drawings fitted, zoomed and
// panned for sections from two shots to thousands, walls drawn only where
// measured, exports through the message bar, and the way in and out of the page.
#include "sectionview.h"

#include "datatab.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTableView>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "dmpformat.h"
#include "scripteddialog.h"
#include "sectionviewcanvas.h"
#include "sectionviewtable.h"
#include "shotbuilder.h"
#include "transferdecoder.h"
#include "windowfixture.h"

namespace quavin::test {
namespace {

// Builds a section from the given shots and sets one fixed survey date, so the summary and export
// texts the tests compare (such as "2023-06-05 14:30") are the same in every case.
Section named(std::string name, std::vector<Shot> shots) {
    Section section;
    section.name = std::move(name);
    section.shots = std::move(shots);
    section.dateSurvey = LocalDateTime::fromCalendar(2023, 6, 5, 14, 30, 0);
    return section;
}

// Smallest case: a 3 m leg followed by a leg of no length, both at a depth of 2 m.
Section twoShots() {
    return named("TWO", {leg(3.0, 450, 2.0, 2.0), leg(0.0, 0, 2.0, 2.0)});
}

// Each leg's length equals its change in depth (4 m from 1 to 5, 6.5 m from 5 to 11.5, 2 m from
// 11.5 to 9.5), so the section has no horizontal extent and its plan is a single point.
Section verticalOnly() {
    return named("VRT", {leg(4.0, 0, 1.0, 5.0), leg(6.5, 900, 5.0, 11.5), leg(2.0, 0, 11.5, 9.5)});
}

// Eight 6 m legs, each starting 1 m deeper than the last and turning by a further 300 in heading,
// all with the same four wall distances, so a passage is drawn around every leg.
Section withWalls() {
    std::vector<Shot> shots;
    for (int k = 0; k < 8; ++k) {
        Shot s = leg(6.0, 300 * k, 5.0 + k, 6.0 + k);
        s.left = 1.5;
        s.right = 2.0;
        s.up = 1.0;
        s.down = 0.8;
        shots.push_back(s);
    }
    return named("WAL", shots);
}

// Same line as withWalls() but with all four wall distances zero, which the table treats as not
// measured, so no passage fill should appear.
Section withoutWalls() {
    Section section = withWalls();
    for (Shot& s : section.shots) s.left = s.right = s.up = s.down = 0.0;
    section.name = "NOW";
    return section;
}

// One generated section used as the large case ("5000 shots" in the fitting test).
Section thousands() {
    return sampleSurvey(1, 5000, 77).front();
}

// Each test gets a fresh SectionView over the fixture's state, 800x600 unless a test resizes it.
class SectionViewTest : public WindowFixture {
protected:
    void SetUp() override {
        build(false);
        view = std::make_unique<SectionView>(*state);
        view->resize(800, 600);
    }

    // Processing pending events after show() gives the canvases their laid-out size before a test
    // reads scales or screen positions.
    void open(const Section& section) {
        view->showSection(section);
        view->show();
        QCoreApplication::processEvents();
    }

    // Every surveyed station of the drawing lies inside the widget.
    void expectWholeSectionShown(const SectionCanvas& canvas, const std::string& what) {
        // Stations must lie at least 4 px inside the widget, not just touch its edge.
        const QRectF inside = QRectF(canvas.rect()).adjusted(4, 4, -4, -4);
        // Plan stations are placed by east and north, profile stations by distance along and
        // depth; stations not marked surveyed are skipped.
        for (const ProjectedStation& s : view->projection().stations) {
            if (!s.surveyed) continue;
            const QPointF p = canvas.kind() == SectionDrawingKind::Plan
                                  ? canvas.toScreen(s.east, s.north)
                                  : canvas.toScreen(s.along, s.depth);
            ASSERT_TRUE(inside.contains(p))
                << what << " station " << s.number << " at " << p.x() << "," << p.y();
        }
    }

    // Checks every pair of label boxes, so the cost grows with the square of the label count; the
    // ASSERT leaves this helper at the first overlap, not the whole test. An empty list fails too,
    // so a canvas that drew no numbers cannot pass.
    static void expectLabelsApart(const SectionCanvas& canvas, const std::string& what) {
        const auto& boxes = canvas.labelBoxes();
        EXPECT_FALSE(boxes.empty()) << what;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                ASSERT_FALSE(boxes[i].intersects(boxes[j]))
                    << what << ": labels " << i << " and " << j;
            }
        }
    }

    // Pixels of the light passage fill over the white page.
    static int passagePixels(const QImage& image) {
        // Counts pixels within 4 of the fill colour (207, 232, 252) on each channel, so slightly
        // shifted shades of the fill still count.
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 207) <= 4 && std::abs(c.green() - 232) <= 4 &&
                    std::abs(c.blue() - 252) <= 4) {
                    ++count;
                }
            }
        }
        return count;
    }

    std::unique_ptr<SectionView> view;
};

TEST_F(SectionViewTest, SummaryAndShotTableSayWhatWasMeasuredWithUnits) {
    // Worked numbers: the first leg is 5 m long and falls from 10 to 13 m, so it runs sqrt(25 - 9)
    // = 4 m horizontally; the second is 2 m long and rises 2 m, so it adds none. Length is 5 + 2 =
    // 7 m and depth spans 10 to 13 m.
    Section section =
        named("P01", {leg(5.0, 0, 10.0, 13.0), leg(2.0, 900, 13.0, 11.0), leg(0.0, 0, 11.0, 11.0)});
    section.direction = SurveyDirection::SURVEY_OUT;
    // Raw values chosen so the table shows them scaled: temperature 125 as "12.5", pitch -123 as
    // "-12.3", heading 900 as "90.0".
    section.shots[1].temperature = 125;
    section.shots[1].hour = 14;
    section.shots[1].minute = 31;
    section.shots[1].second = 5;
    section.shots[1].pitchIn = -123;
    section.shots[1].marker = 7;
    // The third shot becomes the end mark: it keeps a table row but is not counted in "2 shots".
    section.shots[2].typeShot = TypeShot::EOC;
    open(section);

    const struct {
        const char* label;
        const char* text;
    } summary[] = {{"sectionTitle", "Section P01"},
                   {"summaryShots", "2 shots"},  // and the end mark
                   {"summaryLength", "Length 7.00 m"},
                   {"summaryHorizontal", "Horizontal 4.00 m"},
                   {"summaryDepth", "Depth 10.00 to 13.00 m"},
                   {"summaryDirection", "Surveyed out"},
                   {"summaryDate", "2023-06-05 14:30"}};
    for (const auto& s : summary) {
        auto* label = view->findChild<QLabel*>(s.label);
        ASSERT_NE(label, nullptr) << s.label;
        EXPECT_EQ(label->text(), QString::fromUtf8(s.text)) << s.label;
    }

    auto* table = view->findChild<QTableView*>("shotTable");
    ASSERT_NE(table, nullptr);
    auto* model = table->model();
    // Three rows: the two legs and the end mark.
    ASSERT_EQ(model->rowCount(), 3);
    const auto header = [&](int column) {
        return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    EXPECT_EQ(header(SectionShotTable::Length), "Length (m)");
    EXPECT_EQ(header(SectionShotTable::HeadingOut), QString::fromUtf8("Heading out (\u00b0)"));
    EXPECT_EQ(header(SectionShotTable::Temperature), QString::fromUtf8("Temp. (\u00b0C)"));
    const auto cell = [&](int row, int column) {
        return model->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(1, SectionShotTable::From), "1");
    EXPECT_EQ(cell(1, SectionShotTable::To), "2");
    EXPECT_EQ(cell(1, SectionShotTable::Length), "2.00");
    EXPECT_EQ(cell(1, SectionShotTable::HeadingOut), "90.0");
    EXPECT_EQ(cell(1, SectionShotTable::PitchIn), "-12.3");
    EXPECT_EQ(cell(1, SectionShotTable::DepthOut), "11.00");
    EXPECT_EQ(cell(1, SectionShotTable::Temperature), "12.5");
    EXPECT_EQ(cell(1, SectionShotTable::Time), "14:31:05");
    EXPECT_EQ(cell(1, SectionShotTable::Marker), "7");
    EXPECT_EQ(cell(2, SectionShotTable::Type), "EOC");
    EXPECT_EQ(cell(2, SectionShotTable::To), "end");
    // Four zeros: not measured, not a passage of no width.
    EXPECT_EQ(cell(1, SectionShotTable::Left), QString::fromUtf8("\u2013"));
}

// Fitted, every station is on screen and no two numbers overlap, from a
// two-shot section to thousands of shots, in both drawings and both sizes.
TEST_F(SectionViewTest, EverySectionFitsReadablyInBothDrawings) {
    // Each case is opened again at each window size so the drawings are fitted at that size.
    const struct {
        const char* name;
        Section section;
    } cases[] = {{"two shots", twoShots()},
                 {"vertical only", verticalOnly()},
                 {"with walls", withWalls()},
                 {"5000 shots", thousands()}};
    for (const auto& c : cases) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            view->resize(size);
            open(c.section);
            for (SectionCanvas* canvas : {view->plan(), view->profile()}) {
                // Switching to the profile before checking it, since only the shown page is laid
                // out and painted for this test.
                if (canvas == view->profile()) view->showProfile();
                QCoreApplication::processEvents();
                // repaint() paints synchronously, before the scale and the label boxes are read
                // below.
                canvas->repaint();
                const std::string what =
                    std::string(c.name) + (canvas == view->plan() ? " plan" : " profile");
                EXPECT_TRUE(std::isfinite(canvas->pixelsPerMetre()) &&
                            canvas->pixelsPerMetre() > 0.0)
                    << what;
                expectWholeSectionShown(*canvas, what);
                expectLabelsApart(*canvas, what);
            }
        }
    }
}

// The fitted profile takes in the passage too: a roof far above the line
// (a high chamber) and a floor far below it stay on screen.
TEST_F(SectionViewTest, TheFittedProfileTakesInTheRoofAndTheFloor) {
    // Puts a 25 m roof or floor on each station in turn of a flat line at 10 m depth, giving a
    // wall at -15 m or 35 m.
    for (const std::size_t station : {0u, 1u, 2u}) {
        for (const bool roof : {true, false}) {
            std::vector<Shot> shots = {leg(6.0, 0, 10.0, 10.0), leg(6.0, 900, 10.0, 10.0),
                                       leg(6.0, 1800, 10.0, 10.0)};
            (roof ? shots[station].up : shots[station].down) = 25.0;
            open(named("HIG", shots));
            view->showProfile();
            QCoreApplication::processEvents();
            const SectionCanvas& profile = *view->profile();
            const double depth = roof ? 10.0 - 25.0 : 10.0 + 25.0;
            const QPointF wall =
                profile.toScreen(view->projection().stations[station].along, depth);
            // Checked against the full widget rect, without the 4 px inset used for stations.
            EXPECT_TRUE(QRectF(profile.rect()).contains(wall))
                << (roof ? "roof" : "floor") << " of station " << station << " at " << wall.x()
                << "," << wall.y();
        }
    }
}

// Reads a recorded download from the fixtures folder and decodes it; on a failed read or too few
// sections it reports a failure and returns an empty Section, so the caller never indexes past the
// end.
Section fixtureSection(const char* file, std::size_t index) {
    QFile in(QString::fromUtf8(QUAVIN_FIXTURES) + "/" + file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file;
    const QByteArray text = in.readAll();
    const auto sections =
        decodeSections(parseDmp(std::string_view(text.constData(), text.size())), 2026);
    EXPECT_GT(sections.size(), index) << file;
    return sections.size() > index ? sections[index] : Section{};
}

// Every level line of the profile's grid has its depth on the axis, fitted
// and zoomed out, for a line above the surface (ABC, at -2 m) and below it.
TEST_F(SectionViewTest, TheDepthAxisLabelsEveryLevelLineItDraws) {
    // Three passes per section: fitted, then zoomed out once and twice; at each the grid's depths
    // must equal the labelled depths exactly.
    for (const Section& section : {fixtureSection("survey-v2-example.dmp", 0), withWalls()}) {
        open(section);
        view->showProfile();
        for (int zoom = 0; zoom < 3; ++zoom) {
            QCoreApplication::processEvents();
            view->profile()->repaint();
            const auto& lines = view->profile()->gridDepths();
            EXPECT_FALSE(lines.empty()) << section.name;
            EXPECT_EQ(lines, view->profile()->labelledDepths()) << section.name << " zoom " << zoom;
            view->profile()->zoomOut();
        }
        // Returns to the plan so the next section starts from the same page as the first.
        view->showPlan();
    }
}

// The instrument's end mark (an EOC shot of no length) is the same thing in
// the table and the drawings: the end at the last station, never a shot 1->2.
TEST_F(SectionViewTest, TheEndMarkIsShownAsTheEndOfTheSection) {
    // The fixture's first section holds one leg and the end mark.
    const Section abc = fixtureSection("survey-v2-example.dmp", 0);
    ASSERT_EQ(abc.shots.size(), 2u);
    open(abc);
    auto* model = view->findChild<QTableView*>("shotTable")->model();
    ASSERT_EQ(model->rowCount(), 2);
    const auto cell = [&](int row, int column) {
        return model->index(row, column).data().toString();
    };
    EXPECT_EQ(cell(1, SectionShotTable::From), "1");
    EXPECT_EQ(cell(1, SectionShotTable::To), "end");
    EXPECT_EQ(cell(1, SectionShotTable::Type), "EOC");
    // The end mark carries no length, depth or time, so those cells stay empty rather than showing
    // zeros.
    for (const int column :
         {SectionShotTable::Length, SectionShotTable::DepthOut, SectionShotTable::Time}) {
        EXPECT_EQ(cell(1, column), "") << column;
    }
    EXPECT_EQ(cell(1, SectionShotTable::Left), QString::fromUtf8("\u2013"));  // not measured
    EXPECT_EQ(view->findChild<QLabel*>("summaryShots")->text(), "1 shot");
    // The end is placed at station 1, the last station the real leg reaches.
    EXPECT_EQ(view->projection().endStation, std::optional<std::size_t>(1));
    // Drawn: a square round station 1, in the line's colour.
    for (SectionCanvas* canvas : {view->plan(), view->profile()}) {
        if (canvas == view->profile()) view->showProfile();
        QCoreApplication::processEvents();
        const QImage image = canvas->grab().toImage();
        const ProjectedStation& end = view->projection().stations[1];
        const QPointF at = canvas->kind() == SectionDrawingKind::Plan
                               ? canvas->toScreen(end.east, end.north)
                               : canvas->toScreen(end.along, end.depth);
        // A pixel 6 px left and 6 px below the station must be dark (lightness below 160 of 255),
        // where the square's outline is expected.
        const QColor corner = image.pixelColor((at + QPointF(-6.0, 6.0)).toPoint());
        EXPECT_LT(corner.lightness(), 160) << canvas->objectName().toStdString();
    }
}

TEST_F(SectionViewTest, AVerticalSectionHasAPointInPlanAndItsDepthInProfile) {
    open(verticalOnly());
    const SectionCanvas& plan = *view->plan();
    // Plan: nothing to stretch, so a fixed readable scale (20 m across the
    // free area), never an infinite one; north is up.
    const double ppm = plan.pixelsPerMetre();
    // The scale must be finite and within a readable band, although the plan's extent is zero.
    EXPECT_GT(ppm, 5.0);
    EXPECT_LT(ppm, 100.0);
    const QPointF start = plan.toScreen(0.0, 0.0);
    // One metre north moves the point up by exactly one scale unit and one metre east moves it
    // right by one.
    EXPECT_NEAR(plan.toScreen(0.0, 1.0).y(), start.y() - ppm, 1e-6);
    EXPECT_NEAR(plan.toScreen(1.0, 0.0).x(), start.x() + ppm, 1e-6);
    view->showProfile();
    QCoreApplication::processEvents();
    const SectionCanvas& profile = *view->profile();
    // Deeper is lower: the deepest station (11.5 m) 10.5 m below the first.
    const double down = profile.toScreen(0.0, 11.5).y() - profile.toScreen(0.0, 1.0).y();
    EXPECT_NEAR(down, 10.5 * profile.pixelsPerMetre(), 1e-6);
    EXPECT_GT(down, 200.0);
}

TEST_F(SectionViewTest, WheelButtonsKeysAndDragZoomAndPanThenFitReturns) {
    open(withWalls());
    SectionCanvas* plan = view->plan();
    const double fitted = plan->pixelsPerMetre();
    ASSERT_TRUE(plan->isFitted());

    // The wheel zooms about the cursor: the cave point under it stays put.
    const QPointF cursor(200, 150);
    const QPointF before = plan->toScreen(3.0, -4.0);
    // An angle delta of 240 is two wheel steps of 120; at 1.25 per step the scale grows by 1.25 *
    // 1.25 = 1.5625.
    QWheelEvent wheel(cursor, plan->mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plan, &wheel);
    EXPECT_NEAR(plan->pixelsPerMetre(), fitted * 1.25 * 1.25, 1e-9);
    const QPointF after = plan->toScreen(3.0, -4.0);
    // The offset from the cursor grows by the same 1.5625, which holds only if the point under the
    // cursor stays where it is.
    EXPECT_NEAR((after - cursor).x(), (before - cursor).x() * 1.5625, 1e-6);
    EXPECT_FALSE(plan->isFitted());

    // A touchpad pinch arrives as a native zoom gesture: +0.5 is half as big again.
    const double wheeled = plan->pixelsPerMetre();
    // The gesture value 0.5 scales by 1 + 0.5 = 1.5.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              cursor, cursor, plan->mapToGlobal(cursor), 0.5, QPointF(), 1);
    QApplication::sendEvent(plan, &pinch);
    EXPECT_NEAR(plan->pixelsPerMetre(), wheeled * 1.5, 1e-9);

    QTest::mouseClick(view->findChild<QPushButton*>("zoomIn"), Qt::LeftButton);
    const double zoomedIn = plan->pixelsPerMetre();
    EXPECT_GT(zoomedIn, wheeled * 1.5);
    // Minus then Plus must land back on the same scale, so a key step in and a step out undo each
    // other exactly.
    QTest::keyClick(plan, Qt::Key_Minus);
    EXPECT_LT(plan->pixelsPerMetre(), zoomedIn);
    QTest::keyClick(plan, Qt::Key_Plus);
    EXPECT_NEAR(plan->pixelsPerMetre(), zoomedIn, 1e-9);

    // A drag moves the drawing with the pointer.
    const QPointF origin = plan->toScreen(0.0, 0.0);
    // The pointer moves by (+30, -20) px and the drawing's origin must move by the same amount.
    QTest::mousePress(plan, Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QTest::mouseMove(plan, QPoint(430, 280));
    QTest::mouseRelease(plan, Qt::LeftButton, Qt::NoModifier, QPoint(430, 280));
    const QPointF moved = plan->toScreen(0.0, 0.0);
    EXPECT_NEAR(moved.x() - origin.x(), 30.0, 1e-6);
    EXPECT_NEAR(moved.y() - origin.y(), -20.0, 1e-6);

    // Zooming out stops short of losing the section in a dot.
    for (int i = 0; i < 40; ++i) plan->zoomOut();
    EXPECT_GE(plan->pixelsPerMetre(), fitted / 8.0 - 1e-9);

    // The fit button restores the exact fitted scale and the fitted state that the wheel had
    // cleared.
    QTest::mouseClick(view->findChild<QPushButton*>("zoomFit"), Qt::LeftButton);
    EXPECT_TRUE(plan->isFitted());
    EXPECT_NEAR(plan->pixelsPerMetre(), fitted, 1e-9);
    expectWholeSectionShown(*plan, "after fit");

    // Fitted drawings follow the window's size.
    view->resize(1280, 800);
    QCoreApplication::processEvents();
    EXPECT_GT(plan->pixelsPerMetre(), fitted);
    expectWholeSectionShown(*plan, "after resize");
}

TEST_F(SectionViewTest, WallsAreDrawnWhereMeasuredAndNothingWhereNot) {
    // The walled section must show more than 1000 fill pixels on each drawing; the same line
    // without walls must show none.
    for (const bool walls : {true, false}) {
        open(walls ? withWalls() : withoutWalls());
        for (SectionCanvas* canvas : {view->plan(), view->profile()}) {
            if (canvas == view->profile()) view->showProfile();
            QCoreApplication::processEvents();
            const int fill = passagePixels(canvas->grab().toImage());
            if (walls) {
                EXPECT_GT(fill, 1000) << canvas->objectName().toStdString();
            } else {
                EXPECT_EQ(fill, 0) << canvas->objectName().toStdString();
            }
        }
        // Returns to the plan so the next round checks the plan first again.
        view->showPlan();
    }
}

TEST_F(SectionViewTest, ExportsWriteTheDrawingAndSaySoOrWhyNot) {
    // The scripted dialog answers save prompts in order and records their titles, filters and
    // replace questions.
    ScriptedDialog scripted;
    view->setSaveDialog(scripted);
    open(withWalls());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Typed without an extension, the name gets ".svg" added, which the path below expects.
    scripted.answers = {dir.filePath("report-plan")};
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Svg)).finished);
    const QString svgPath = dir.filePath("report-plan.svg");
    ASSERT_TRUE(QFile::exists(svgPath));
    EXPECT_TRUE(QSvgRenderer(svgPath).isValid());
    {
        // On its own, the file says what it shows: the section's name and
        // date, the scale bar's length and the north arrow.
        QFile file(svgPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(svg.contains("Section WAL, 2023-06-05 14:30")) << svg.left(2000).toStdString();
        // The scale bar's length and the north arrow's "N" are looked for as text content between
        // tags.
        EXPECT_TRUE(svg.contains(QRegularExpression(">\\s*[0-9.]+ m\\s*<")));
        EXPECT_TRUE(svg.contains(QRegularExpression(">\\s*N\\s*<")));
    }
    ASSERT_TRUE(state->message.has_value());
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Success);
    EXPECT_EQ(state->message->text, "Saved the plan of WAL to " + svgPath);
    EXPECT_EQ(scripted.titles.back(), "Export the plan of WAL as SVG");
    // Said on the page too: the Data tab's bar is out of sight.
    QCoreApplication::processEvents();
    // The message is also shown on the section page itself, with the same text as the state's
    // message.
    auto* line = view->findChild<QLabel*>("sectionMessage");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), state->message->text);

    view->showProfile();
    scripted.answers = {dir.filePath("profile.png")};
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Png)).finished);
    const QImage png(dir.filePath("profile.png"));
    // The PNG is written at twice the canvas size in pixels.
    EXPECT_EQ(png.size(), view->profile()->size() * 2);
    EXPECT_EQ(state->message->text, "Saved the profile of WAL to " + dir.filePath("profile.png"));

    // A folder where the file should be: refused, with the reason.
    QDir(dir.path()).mkdir("taken.png");
    scripted.answers = {dir.filePath("taken.png")};
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Png)).finished);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(state->message->text.startsWith("Could not save the profile of WAL to " +
                                                dir.filePath("taken.png") + ": "))
        << state->message->text.toStdString();

    // Cancelled: nothing written, nothing said.
    const quint64 serial = state->message->serial;
    scripted.answers = {std::nullopt};
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Svg)).finished);
    EXPECT_EQ(state->message->serial, serial);

    // The window's output rule: "report-plan" typed, "report-plan.svg" exists,
    // so the page asks; "no" keeps the file and says nothing.
    QFile::remove(svgPath);
    QFile kept(svgPath);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("keep me");
    kept.close();
    scripted.answers = {dir.filePath("report-plan")};
    // The replace question is answered "no": the file must keep its old contents and no message is
    // posted.
    scripted.replaceAnswers = {false};
    view->showPlan();
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Svg)).finished);
    EXPECT_EQ(scripted.replaceAsked, QStringList{svgPath});
    EXPECT_EQ(scripted.filters.back(), "SVG image (*.svg)");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");
    kept.close();
    EXPECT_EQ(state->message->serial, serial);
    // A folder that is not there is refused, not made.
    scripted.answers = {dir.filePath("no/such/plan")};
    ASSERT_TRUE(runTask(view->exportDrawing(SectionView::ImageFormat::Svg)).finished);
    EXPECT_EQ(state->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(state->message->text.endsWith(": no such folder " + dir.filePath("no/such")))
        << state->message->text.toStdString();
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());
}

TEST_F(SectionViewTest, EscAndBackLeaveThePage) {
    open(twoShots());
    QSignalSpy closed(view.get(), &SectionView::closed);
    // Escape on the canvas and the back button each emit closed exactly once.
    QTest::keyClick(view->plan(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    QTest::mouseClick(view->findChild<QPushButton*>("sectionBack"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 2);
}

// The way in from the Data tab and back, in the real window.
class SectionPageInWindow : public WindowFixture {};

TEST_F(SectionPageInWindow, ACardOpensItsSectionByClickOrEnterAndEscReturns) {
    build();
    // The emulated device is loaded with the same arguments later given to sampleSurvey, so the
    // decoded cards can be compared with expected by index.
    device->emulator().setSurveyMemory(sampleTransferBuffer(4, 6, 21));
    startAndShow();
    ASSERT_TRUE(idle());
    click("readData");
    ASSERT_TRUE(idle());
    auto* list = find<QListView>("sectionList");
    ASSERT_EQ(list->model()->rowCount(), 4);
    auto* body = find<QStackedWidget>("body");
    SectionView* page = window->sectionView();
    const auto expected = sampleSurvey(4, 6, 21);

    // Clicks the centre of the third card's rectangle in the list's viewport, where mouse events
    // are received.
    const QModelIndex third = list->model()->index(2, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(third).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(body->currentWidget(), page);
    EXPECT_EQ(page->section().name, expected[2].name);
    EXPECT_EQ(text("sectionTitle"), QString::fromStdString("Section " + expected[2].name));
    EXPECT_TRUE(shown(page->plan()));
    screenshot("section-opened-from-card");

    // A refresh of the window (the state changed) keeps the page.
    state->showMessage(UserMessage::Kind::Info, QStringLiteral("something"));
    QCoreApplication::processEvents();
    EXPECT_EQ(body->currentWidget(), page);

    // Escape goes to whichever widget has focus, falling back to the page when none has.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page,
                    Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_NE(body->currentWidget(), page);
    EXPECT_TRUE(shown(list));

    // From the keyboard: the list has focus again; Enter opens the current card.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(body->currentWidget(), page);
    EXPECT_EQ(page->section().name, expected[1].name);
    QTest::mouseClick(find<QPushButton>("sectionBack"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(body->currentWidget(), page);
}

}  // namespace
}  // namespace quavin::test
