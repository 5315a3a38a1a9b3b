// The cave in 3-D drawn for real by Mesa's software renderer (ctest runs this
// under Xvfb; without OpenGL it reports itself skipped), read back as pixels:
// seen from above the stations are where the plan draws them, the depth
// colours are the legend's, a tube is as wide as left plus right, a click on
// a station's pixel chooses it on the whole page and the station search
// flies to it; without OpenGL the page says so and plan and profile work.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "cave3dpanel.h"
#include "cave3dview.h"
#include "cavecanvas.h"
#include "cavedocument.h"
#include "cavedrawing.h"
#include "caveview.h"
#include "shotbuilder.h"
#include "taskrunner.h"

namespace quavin {
namespace {

using test::leg;
using test::walled;

// One section "P07" of seven stations: a shallow leg east at the surface, a
// deep one east at 40 m, and a passage 3 m wide (1 m left, 2 m right)
// running east at 20 m, straight from station 5 to 6; only the last has walls.
struct KnownCave {
    cave::Cave cave;
    cave::CaveResult result;
    std::vector<double> depths;
};

KnownCave knownCave() {
    KnownCave k;
    cave::CaveSection section;
    section.sectionId = 7;
    section.surveyName = "P07";
    section.tripId = 1;
    section.section.name = "P07";
    section.section.shots = {leg(30, 900, 0, 0),          leg(50, 0, 0, 40),
                             leg(30, 900, 40, 40),        leg(36, 0, 40, 20),
                             walled(30, 900, 1, 2, 1, 1), walled(30, 900, 1, 2, 1, 1),
                             walled(0, 0, 1, 2, 1, 1)};
    k.cave.name = "Known";
    k.cave.sections = {section};
    cave::Trip trip;
    trip.id = 1;
    k.cave.trips = {trip};
    const std::vector<cave::Position> at = {{500, 800, 0},   {530, 800, 0},   {530, 830, -40},
                                            {560, 830, -40}, {560, 860, -20}, {590, 860, -20},
                                            {620, 860, -20}};
    for (std::size_t i = 0; i < at.size(); ++i) {
        cave::ResultStation s;
        s.name = "P07." + std::to_string(i);
        s.refs = {cave::StationRef{7, static_cast<int>(i)}};
        s.position = at[i];
        s.profileX = 30.0 * i;
        k.result.stations.push_back(s);
        k.depths.push_back(-at[i].up);
    }
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        k.result.legs.push_back({i, i + 1, 7, static_cast<int>(i), std::nullopt});
    k.result.closedBySurvex = true;
    return k;
}

bool isSelectedMark(QRgb p) {
    return qRed(p) > 230 && qGreen(p) < 40 && qBlue(p) > 230;
}

// The middle of the pixels of the selected station's mark.
std::optional<QPointF> markCentre(const QImage& image) {
    double x = 0, y = 0;
    int n = 0;
    for (int j = 0; j < image.height(); ++j) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(j));
        for (int i = 0; i < image.width(); ++i) {
            if (!isSelectedMark(line[i])) continue;
            x += i;
            y += j;
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    return QPointF(x / n + 0.5, y / n + 0.5);
}

QImage frame(Cave3dView& view) {
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

bool waitForScene(Cave3dView& view) {
    if (view.sceneShown()) return true;
    QSignalSpy ready(&view, &Cave3dView::sceneReady);
    return ready.wait(10000);
}

class Cave3dViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Cave3dView::openGlAvailable())
            GTEST_SKIP() << "no OpenGL here (ctest runs this test under xvfb-run)";
    }
};

// The plan and the 3-D view side by side at one size, the 3-D view looking
// straight down, orthographic, at the plan's scale and centre.
class FromAbove : public Cave3dViewTest {
protected:
    KnownCave known = knownCave();
    CaveLayout layout;
    std::unique_ptr<CaveCanvas> plan;
    std::unique_ptr<Cave3dView> view;

    void SetUp() override {
        Cave3dViewTest::SetUp();
        if (IsSkipped()) return;
        layout = layOutCave(known.cave, known.result);
        plan = std::make_unique<CaveCanvas>(CaveDrawingKind::Plan);
        plan->resize(640, 480);
        plan->show();
        plan->setCave(&known.cave, &known.result, &layout);
        view = std::make_unique<Cave3dView>();
        view->resize(640, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setCave(std::make_shared<const cave::Cave>(known.cave),
                      std::make_shared<const cave::CaveResult>(known.result), known.depths);
        ASSERT_TRUE(waitForScene(*view));

        // The plan's metres to pixels: x = x0 + s * east, y = y0 - s * north.
        const QPointF origin = plan->toScreen({0, 0});
        const double scale = plan->toScreen({1, 0}).x() - origin.x();
        ASSERT_NEAR(origin.y() - plan->toScreen({0, 1}).y(), scale, 1e-9);
        Cave3dCamera camera;
        camera.perspective = false;
        camera.elevation = 90;
        camera.azimuth = 0;
        const cave::Position o = view->scene()->origin;
        camera.target = QVector3D(float((320 - origin.x()) / scale - o.east),
                                  float((origin.y() - 240) / scale - o.north), 0.0f);
        camera.distance = 240.0 / (scale * std::tan(Cave3dCamera::kFieldOfView * M_PI / 360));
        view->setCamera(camera);
        ASSERT_NEAR(view->camera().pixelsPerMetre(view->size()), scale, 1e-9);
    }

    double scale() const { return view->camera().pixelsPerMetre(view->size()); }
};

TEST_F(FromAbove, StationsAreDrawnWhereThePlanDrawsThem) {
    for (std::size_t s = 0; s < known.result.stations.size(); ++s) {
        view->setSelectedStation(s);
        const std::optional<QPointF> drawn = markCentre(frame(*view));
        ASSERT_TRUE(drawn) << "station " << s << " not drawn";
        const QPointF inPlan = plan->stationOnScreen(s);
        EXPECT_NEAR(drawn->x(), inPlan.x(), 2.0) << "station " << s;
        EXPECT_NEAR(drawn->y(), inPlan.y(), 2.0) << "station " << s;
    }
}

TEST_F(FromAbove, DepthColoursAtTheShallowAndTheDeepLegAreTheLegendsEnds) {
    view->setShowTubes(false);
    view->setColouring(cave::SceneColouring::Depth);
    const QImage image = frame(*view);
    const auto& legend = view->colours().legend;
    ASSERT_GE(legend.size(), 2u);
    EXPECT_EQ(legend.front().value, 0.0);
    EXPECT_EQ(legend.back().value, 40.0);
    // The middle of the leg at the surface (0 to 1) and of the one at 40 m (2 to 3).
    const auto middle = [&](std::size_t a, std::size_t b) {
        return ((plan->stationOnScreen(a) + plan->stationOnScreen(b)) / 2).toPoint();
    };
    for (const auto& [at, colour] : {std::pair{middle(0, 1), legend.front().colour},
                                     std::pair{middle(2, 3), legend.back().colour}}) {
        // The line is two pixels wide: the nearest pixel that is not the background.
        QRgb found = 0;
        for (int dy = 0; dy <= 2 && !found; ++dy) {
            for (const int sign : {1, -1}) {
                const QRgb p = image.pixel(at.x(), at.y() + sign * dy);
                if (qRed(p) < 240 || qGreen(p) < 240 || qBlue(p) < 240) {
                    found = p;
                    break;
                }
            }
        }
        ASSERT_NE(found, 0u) << "no line at " << at.x() << "," << at.y();
        EXPECT_NEAR(qRed(found), colour.r, 2);
        EXPECT_NEAR(qGreen(found), colour.g, 2);
        EXPECT_NEAR(qBlue(found), colour.b, 2);
    }
    // Shallow and deep differ: the scale is not one colour.
    EXPECT_NE(legend.front().colour, legend.back().colour);
}

TEST_F(FromAbove, ATubeIsAsWideAsLeftPlusRightAtTheViewsScale) {
    view->setColouring(cave::SceneColouring::Section);
    const QImage image = frame(*view);
    // Across the passage (north-south) half way along the walled leg (4 to 5).
    const QPoint middle = ((plan->stationOnScreen(4) + plan->stationOnScreen(5)) / 2).toPoint();
    const auto passage = [&](int y) {
        const QRgb p = image.pixel(middle.x(), y);
        return qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235;
    };
    ASSERT_TRUE(passage(middle.y()));
    int top = middle.y(), bottom = middle.y();
    while (top > 0 && passage(top - 1)) --top;
    while (bottom + 1 < image.height() && passage(bottom + 1)) ++bottom;
    EXPECT_NEAR(bottom - top + 1, 3.0 * scale(), 2.0);
    // Left (1 m) is north of a passage heading east, right (2 m) south.
    EXPECT_NEAR(middle.y() - top, 1.0 * scale(), 1.5);
}

// The page with the known cave, processed by hand.
class PageTest : public Cave3dViewTest {
protected:
    KnownCave known = knownCave();
    std::unique_ptr<CaveDocument> document;
    std::unique_ptr<CaveView> page;

    void open() {
        CaveServices services;
        services.load = [this](int64_t) -> QCoro::Task<cave::Cave> {
            co_return cave::Cave(known.cave);
        };
        services.process = [this](const cave::Cave&, std::stop_token) { return known.result; };
        services.suggest = [](const cave::Cave&) { return std::vector<cave::Join>{}; };
        document = std::make_unique<CaveDocument>(services);
        page = std::make_unique<CaveView>(*document);
        page->resize(1280, 800);
        page->show();
        bool done = false;
        ASSERT_TRUE(test::runTask(document->open(1), done).finished);
        QCoreApplication::processEvents();
    }
};

TEST_F(PageTest, AStationPickedIn3dIsChosenOnTheWholePageAndTheSearchFliesTo3d) {
    open();
    page->show3d();
    Cave3dView* view = page->view3d()->view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(waitForScene(*view));
    // Where station 3 is drawn: its mark's pixels.
    page->chooseStation(3);
    const std::optional<QPointF> drawn = markCentre(frame(*view));
    ASSERT_TRUE(drawn);
    page->chooseStation(0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, drawn->toPoint());
    EXPECT_EQ(page->chosenStation(), std::optional<std::size_t>(3));
    EXPECT_EQ(page->plan()->selectedStation(), std::optional<std::size_t>(3));
    EXPECT_EQ(page->profile()->selectedStation(), std::optional<std::size_t>(3));
    EXPECT_EQ(view->selectedStation(), std::optional<std::size_t>(3));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("caveStation"))
                    ->text()
                    .contains(QStringLiteral("P07.3")));

    // Ctrl+click on another station measures from the chosen one.
    page->chooseStation(5);
    const std::optional<QPointF> other = markCentre(frame(*view));
    ASSERT_TRUE(other);
    page->chooseStation(3);
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, other->toPoint());
    const cave::StationMeasure m =
        cave::measureStations(known.result.stations[3].position, known.result.stations[5].position);
    const QString said = page->findChild<QLabel*>(QStringLiteral("cave3dMeasure"))->text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("P07.3 to P07.5: %1 m straight, %2 m horizontal, "
                                               "%3 m vertical, bearing %4")
                                    .arg(m.straight, 0, 'f', 2)
                                    .arg(m.horizontal, 0, 'f', 2)
                                    .arg(m.vertical, 0, 'f', 2)
                                    .arg(m.bearing, 0, 'f', 1)))
        << said.toStdString();

    // The search chooses the station in 3-D too and moves the view to it.
    ASSERT_TRUE(page->findStation(QStringLiteral("P07.2")));
    EXPECT_EQ(view->selectedStation(), std::optional<std::size_t>(2));
    const QPointF centre = view->stationOnScreen(2);
    EXPECT_NEAR(centre.x(), view->width() / 2.0, 1.0);
    EXPECT_NEAR(centre.y(), view->height() / 2.0, 1.0);
    const std::optional<QPointF> flown = markCentre(frame(*view));
    ASSERT_TRUE(flown);
    EXPECT_NEAR(flown->x(), view->width() / 2.0, 2.0);
    EXPECT_NEAR(flown->y(), view->height() / 2.0, 2.0);
}

TEST(Cave3dUnavailable, ThePageSaysSoAndPlanAndProfileGoOnWorking) {
    qputenv("QUAVIN_NO_OPENGL", "1");
    EXPECT_FALSE(Cave3dView::openGlAvailable());
    KnownCave known = knownCave();
    CaveServices services;
    services.load = [&](int64_t) -> QCoro::Task<cave::Cave> { co_return cave::Cave(known.cave); };
    services.process = [&](const cave::Cave&, std::stop_token) { return known.result; };
    services.suggest = [](const cave::Cave&) { return std::vector<cave::Join>{}; };
    CaveDocument document(services);
    CaveView page(document);
    page.resize(1280, 800);
    page.show();
    bool done = false;
    ASSERT_TRUE(test::runTask(document.open(1), done).finished);
    QCoreApplication::processEvents();
    page.findChild<QPushButton*>(QStringLiteral("caveShow3d"))->click();
    EXPECT_EQ(page.view3d()->view(), nullptr);
    QLabel* line = page.findChild<QLabel*>(QStringLiteral("cave3dUnavailable"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().contains(QStringLiteral("OpenGL")));
    // Zoom keys and buttons reach nothing missing; plan and profile come back.
    page.findChild<QPushButton*>(QStringLiteral("caveZoomIn"))->click();
    page.findChild<QPushButton*>(QStringLiteral("caveShowPlan"))->click();
    EXPECT_EQ(page.currentDrawing(), page.plan());
    page.chooseStation(2);
    EXPECT_EQ(page.plan()->selectedStation(), std::optional<std::size_t>(2));
    qunsetenv("QUAVIN_NO_OPENGL");
}

}  // namespace
}  // namespace quavin
