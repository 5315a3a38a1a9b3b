// The cave page's drawings as a map: the passage walls where they were
// measured, the depths beside the names, and the legend of section colours,
// on a small cave whose true geometry the test built and processed for real.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "cavecanvas.h"
#include "cavedocument.h"
#include "cavepalette.h"
#include "caveprint.h"
#include "caveprocessor.h"
#include "caveview.h"
#include "outputservice.h"
#include "scripteddialog.h"
#include "shotbuilder.h"
#include "survexengine.h"
#include "taskrunner.h"

namespace quavin {
namespace {

Shot walled(double length, int64_t heading, double depthIn, double depthOut, double side,
            double height) {
    Shot s = test::leg(length, heading, depthIn, depthOut);
    s.left = side;
    s.right = side;
    s.up = height;
    s.down = height;
    return s;
}

cave::CaveSection section(int64_t id, const std::string& name, std::vector<Shot> shots) {
    cave::CaveSection s;
    s.sectionId = id;
    s.surveyName = name;
    s.tripId = 1;
    s.section.name = name;
    s.section.dateSurvey = LocalDateTime::fromCalendar(2023, 6, 4, 10, 0, 0);
    s.section.shots = std::move(shots);
    return s;
}

// P01 runs due north from the entrance, 10 m a shot, 2 m to each wall and
// 1 m to roof and floor on its first two shots, nothing on the third, walls
// again on the fourth (a cross line alone: the fifth station measured
// nothing). P02 leaves P01.2 east without walls; P03 is tied to nothing.
cave::Cave builtCave() {
    cave::Cave c;
    c.id = 1;
    c.name = "Built cave";
    cave::Trip trip;
    trip.id = 1;
    trip.date = LocalDateTime::fromCalendar(2023, 6, 4, 10, 0, 0);
    trip.calibration.declination = cave::Calibration::Declination::Degrees;
    trip.calibration.declinationDegrees = 0.0;
    c.trips.push_back(trip);
    c.sections = {
        section(11, "P01",
                {walled(10.0, 0, 0.0, 3.0, 2.0, 1.0), walled(10.0, 0, 3.0, 3.0, 2.0, 1.0),
                 test::leg(10.0, 0, 3.0, 6.0), walled(10.0, 0, 6.0, 6.0, 2.0, 1.0)}),
        section(12, "P02", {test::leg(8.0, 900, 3.0, 3.0), test::leg(8.0, 900, 3.0, 4.0)}),
        section(13, "P03", {test::leg(6.0, 1800, 1.0, 2.0)}),
    };
    c.joins = {{1, {12, 0}, {11, 2}}};
    cave::FixedPoint entrance;
    entrance.station = {11, 0};
    entrance.kind = cave::FixedPoint::Kind::LocalOrigin;
    c.fixedPoints = {entrance};
    return c;
}

// A sheet of `width` x `height` mm with a black 10 mm square whose corner is
// 20 mm from the left and 30 mm from the top.
cave::MapSheetSvg markedSheet(const std::string& title, double width, double height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return {title, width, height,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "mm\" height=\"" + h +
                "mm\" viewBox=\"0 0 " + w + " " + h +
                "\"><rect x=\"20\" y=\"30\" width=\"10\" height=\"10\" fill=\"#000\"/></svg>"};
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

class CaveMapScreenTest : public ::testing::Test {
protected:
    cave::Cave built = builtCave();
    cave::CaveResult result = quavin::test::processWithSurvex(built);
    std::unique_ptr<CaveDocument> document;
    std::unique_ptr<CaveView> view;

    void SetUp() override { start(); }
    // The page on `built` (processed as `result`), anew.
    void start() {
        view.reset();
        document.reset();
        CaveServices services;
        services.load = [this](int64_t) { return built; };
        services.process = [this](const cave::Cave&, std::stop_token) { return result; };
        services.suggest = [](const cave::Cave&) { return std::vector<cave::Join>{}; };
        document = std::make_unique<CaveDocument>(services);
        view = std::make_unique<CaveView>(*document);
        view->resize(1280, 800);
        view->show();
        bool done = false;
        ASSERT_TRUE(test::runTask(document->open(1), done).finished);
        ASSERT_TRUE(done);
        QCoreApplication::processEvents();
    }

    std::size_t station(const std::string& name) const {
        for (std::size_t i = 0; i < result.stations.size(); ++i) {
            if (result.stations[i].name == name) return i;
        }
        ADD_FAILURE() << "no station " << name;
        return 0;
    }
    const cave::Position& at(const std::string& name) const {
        return result.stations[station(name)].position;
    }

    QString exportLine() const {
        return view->findChild<QLabel*>(QStringLiteral("caveExportLine"))->text();
    }
    QAction* action(const char* name) const {
        auto* found = view->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QImage picture(const CaveCanvas& canvas) {
        QImage image(canvas.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        canvas.render(painter);
        return image;
    }
    static void keep(const QImage& image, const QString& name) {
        const QString dir = QStringLiteral(QUAVIN_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The passage's light blue fill (or a wall line), not the white page,
    // the grid or a black label.
    static bool passage(const QImage& image, QPointF pixel) {
        const QColor c = image.pixelColor(pixel.toPoint());
        return c.blue() - c.red() > 30;
    }
};

TEST_F(CaveMapScreenTest, WallsAreDrawnWhereMeasuredAndAGapWhereNot) {
    ASSERT_TRUE(result.unconnectedSections == std::vector<int64_t>{13});
    struct Case {
        const char* from;
        const char* to;
        bool walled;
    };
    // Probed west of the line (names sit east of it), 1.5 m out: inside a
    // passage 2 m wide, and well clear of the 2 px centreline.
    const Case cases[] = {{"P01.0", "P01.1", true},
                          {"P01.1", "P01.2", false},
                          {"P01.2", "P01.3", false},
                          {"P01.3", "P01.4", false}};
    CaveCanvas* plan = view->plan();
    const QImage image = picture(*plan);
    keep(image, QStringLiteral("cave-map-walls-plan"));
    for (const Case& c : cases) {
        const cave::Position& a = at(c.from);
        const cave::Position& b = at(c.to);
        const QPointF middle((a.east + b.east) / 2.0 - 1.5, (a.north + b.north) / 2.0);
        EXPECT_EQ(passage(image, plan->toScreen(middle)), c.walled) << c.from << " to " << c.to;
    }
    // The fourth shot's station is a cross line alone, 4 m wide: drawn
    // across the line, 1 m west of it, and nothing beyond its wall.
    const cave::Position& last = at("P01.3");
    EXPECT_TRUE(passage(image, plan->toScreen(QPointF(last.east - 1.0, last.north))));
    EXPECT_FALSE(passage(image, plan->toScreen(QPointF(last.east - 3.0, last.north))));

    // In the profile the roof is 1 m above the line over the first two shots only.
    view->showProfile();
    CaveCanvas* profile = view->profile();
    const QImage side = picture(*profile);
    keep(side, QStringLiteral("cave-map-walls-profile"));
    const std::vector<QPointF>& along = view->layout().profile;
    const auto above = [&](const char* from, const char* to) {
        const QPointF a = along[station(from)], b = along[station(to)];
        return profile->toScreen(QPointF((a.x() + b.x()) / 2.0, (a.y() + b.y()) / 2.0 + 0.6));
    };
    EXPECT_TRUE(passage(side, above("P01.0", "P01.1")));
    EXPECT_FALSE(passage(side, above("P01.2", "P01.3")));
}

TEST_F(CaveMapScreenTest, TheDepthSwitchWritesEachStationsDepthBesideItsName) {
    CaveCanvas* plan = view->plan();
    const std::size_t p1 = station("P01.3");
    EXPECT_EQ(plan->stationLabel(p1), QStringLiteral("P01.3"));
    const auto boxOf = [&]() -> QRectF {
        const auto& labelled = plan->labelledStations();
        for (std::size_t i = 0; i < labelled.size(); ++i) {
            if (labelled[i] == p1) return plan->labelBoxes()[i];
        }
        return {};
    };
    picture(*plan);
    const QRectF nameOnly = boxOf();
    ASSERT_FALSE(nameOnly.isEmpty()) << "P01.3 is not named";

    auto* depths = view->findChild<QPushButton*>(QStringLiteral("caveShowDepths"));
    ASSERT_NE(depths, nullptr);
    QTest::mouseClick(depths, Qt::LeftButton);
    EXPECT_TRUE(view->profile()->showsDepths());
    // 6 m below the entrance, as the gauge read.
    EXPECT_EQ(plan->stationLabel(p1), QStringLiteral("P01.3 6.0 m"));
    const QImage image = picture(*plan);
    keep(image, QStringLiteral("cave-map-depths"));
    QCoreApplication::processEvents();
    keep(view->grab().toImage(), QStringLiteral("cave-page-depths"));
    const QRectF withDepth = boxOf();
    ASSERT_GT(withDepth.width(), nameOnly.width() + 10.0);
    // The depth is written in its own blue right of the name.
    int blue = 0;
    for (int x = static_cast<int>(nameOnly.right()); x < static_cast<int>(withDepth.right()); ++x) {
        for (int y = static_cast<int>(withDepth.top()); y < static_cast<int>(withDepth.bottom());
             ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 120 && c.red() < 100 && c.green() < 140) ++blue;
        }
    }
    EXPECT_GT(blue, 5);

    QTest::mouseClick(depths, Qt::LeftButton);
    EXPECT_EQ(plan->stationLabel(p1), QStringLiteral("P01.3"));
}

TEST_F(CaveMapScreenTest, TheLegendShowsEachSectionInThePapersColour) {
    for (CaveCanvas* canvas : {view->plan(), view->profile()}) {
        canvas->resize(900, 700);
        const QImage image = picture(*canvas);
        const std::vector<QRectF>& swatches = canvas->legendSwatches();
        ASSERT_EQ(swatches.size(), 3u);
        const cave::MapColour expected[] = {cave::sectionColour(0), cave::sectionColour(1),
                                            cave::kLooseSectionColour};
        for (std::size_t i = 0; i < swatches.size(); ++i) {
            const QColor got = image.pixelColor(swatches[i].center().toPoint());
            EXPECT_EQ(got, QColor(expected[i].r, expected[i].g, expected[i].b))
                << i << ": " << got.name().toStdString();
        }
    }
}

// Hundreds of sections: as many as fit, then how many more.
TEST(CaveLegend, ACaveOfManySectionsListsWhatFitsAndCountsTheRest) {
    cave::Cave c;
    cave::CaveResult r;
    for (int i = 0; i < 300; ++i) {
        c.sections.push_back(section(100 + i, "S" + std::to_string(i), {test::leg(5.0, 0, 0, 0)}));
        cave::ResultStation a, b;
        a.name = "S" + std::to_string(i) + ".0";
        a.refs = {{100 + i, 0}};
        a.position = {static_cast<double>(i), 0.0, 0.0};
        b.name = "S" + std::to_string(i) + ".1";
        b.refs = {{100 + i, 1}};
        b.position = {static_cast<double>(i), 5.0, 0.0};
        r.stations.push_back(a);
        r.stations.push_back(b);
        r.legs.push_back({r.stations.size() - 2, r.stations.size() - 1, 100 + i, 0});
    }
    const CaveLayout layout = layOutCave(c, r);
    CaveCanvas canvas(CaveDrawingKind::Plan);
    canvas.resize(800, 600);
    canvas.setCave(&c, &r, &layout);
    QImage image(canvas.size(), QImage::Format_ARGB32);
    QPainter painter(&image);
    canvas.render(painter);
    const std::size_t shown = canvas.legendSwatches().size();
    EXPECT_GT(shown, 3u);
    EXPECT_LT(shown, 30u);
    // Within the drawing, in the colours of the first sections.
    for (std::size_t i = 0; i < shown; ++i) {
        EXPECT_TRUE(QRectF(canvas.rect()).contains(canvas.legendSwatches()[i]));
        const cave::MapColour m = cave::sectionColour(i);
        EXPECT_EQ(image.pixelColor(canvas.legendSwatches()[i].center().toPoint()),
                  QColor(m.r, m.g, m.b));
    }
}

// Each sheet on a page of its own size, drawn at actual size: the square
// is 10 mm, 20 mm in and 30 mm down, on the portrait and the wide sheet.
TEST(CavePrint, EachSheetIsAPageOfItsOwnSizeAtActualSize) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("map.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const std::vector<cave::MapSheetSvg> sheets{markedSheet("plan", 210, 297),
                                                markedSheet("profile", 420, 297)};
    QString error;
    ASSERT_TRUE(printMapSheets(printer, sheets, &error)) << error.toStdString();

    const QString info =
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("2"), pdf});
    // 210 mm is 595.28 pt, 297 mm 841.89 pt, 420 mm 1190.55 pt (the file
    // keeps whole points).
    const auto page = [&](int number, const char* width, const char* height) {
        return info.contains(
            QRegularExpression(QStringLiteral("Page +%1 size: +%2(\\.\\d+)? x %3(\\.\\d+)? pts")
                                   .arg(number)
                                   .arg(QLatin1String(width), QLatin1String(height))));
    };
    EXPECT_TRUE(page(1, "595", "842") || page(1, "595", "841")) << info.toStdString();
    EXPECT_TRUE(page(2, "1191", "842") || page(2, "1190", "841")) << info.toStdString();

    // 2 pixels a millimetre: 50.8 dots an inch.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("50.8"), QStringLiteral("-png"), pdf,
         dir.filePath(QStringLiteral("page"))});
    for (const QString& page : {QStringLiteral("page-1.png"), QStringLiteral("page-2.png")}) {
        const QImage image(dir.filePath(page));
        ASSERT_FALSE(image.isNull()) << page.toStdString();
        const auto dark = [&](int xMm, int yMm) {
            return qGray(image.pixel(2 * xMm, 2 * yMm)) < 100;
        };
        EXPECT_TRUE(dark(21, 31) && dark(29, 39) && dark(25, 35)) << page.toStdString();
        EXPECT_FALSE(dark(19, 35) || dark(31, 35) || dark(25, 29) || dark(25, 41))
            << page.toStdString();
    }
}

TEST(CavePrint, ASheetThatCannotBeDrawnPrintsNothingAndSaysWhich) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("map.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QString error;
    EXPECT_FALSE(printMapSheets(
        printer, {markedSheet("plan", 210, 297), {"profile", 210, 297, "<svg"}}, &error));
    EXPECT_EQ(error, QStringLiteral("The profile sheet of the map cannot be drawn."));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(printMapSheets(printer, {}, &error));
}

TEST_F(CaveMapScreenTest, TheExportMenuWritesTheSvgMapForADrawingProgram) {
    QTemporaryDir dir;
    test::ScriptedDialog dialog;
    view->setSaveDialog(dialog);
    const QString path = dir.filePath(QStringLiteral("built.svg"));
    dialog.answers.push_back(path);
    action("caveExportMapSvg500")->trigger();
    QElapsedTimer waited;
    waited.start();
    while (exportLine().isEmpty() && waited.elapsed() < 20000) {
        outputWriters().waitForDone(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(exportLine(), QStringLiteral("Exported the SVG map at 1:500 to ") + path);
    EXPECT_EQ(dialog.filters.value(0), QStringLiteral("SVG (*.svg)"));
    EXPECT_EQ(dialog.suggestedNames.value(0), QStringLiteral("Built cave 1-500.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The map of the cave on show, as the export writes it, with its layers.
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.toStdString(), cave::caveMapSvg(built, result, cave::MapScale::OneTo500));
    EXPECT_TRUE(written.contains(R"(inkscape:label="walls")"));

    // The profile alone at 1:10000, chosen under Map drawings.
    action("caveMapSheetsProfile")->trigger();
    const QString profile = dir.filePath(QStringLiteral("profile.svg"));
    dialog.answers.push_back(profile);
    view->findChild<QLabel*>(QStringLiteral("caveExportLine"))->clear();
    action("caveExportMapSvg10000")->trigger();
    waited.restart();
    while (exportLine().isEmpty() && waited.elapsed() < 20000) {
        outputWriters().waitForDone(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(exportLine(),
              QStringLiteral("Exported the SVG map at 1:10000 (profile only) to ") + profile);
    QFile alone(profile);
    ASSERT_TRUE(alone.open(QIODevice::ReadOnly));
    EXPECT_EQ(alone.readAll().toStdString(),
              cave::caveMapSvg(built, result, cave::MapScale::OneTo10000, nullptr,
                               cave::MapSheets::Profile));
}

// The caver chooses Print at 1:500 and confirms the dialog (here with a PDF
// file as the printer): every sheet of the map arrives, each its own size.
TEST_F(CaveMapScreenTest, PrintSendsEverySheetToTheDialogsPrinterAtActualSize) {
    const std::vector<cave::MapSheetSvg> sheets =
        cave::caveMapSheets(built, result, cave::MapScale::OneTo500);
    ASSERT_GE(sheets.size(), 2u);
    action("cavePrintMap500")->trigger();
    auto* dialog = view->findChild<QPrintDialog*>(QStringLiteral("cavePrintDialog"));
    ASSERT_NE(dialog, nullptr);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(pdf);
    dialog->done(QDialog::Accepted);
    QCoreApplication::processEvents();
    EXPECT_EQ(exportLine(), QStringLiteral("The map went to %1 at actual size (%2 sheets).")
                                .arg(pdf)
                                .arg(sheets.size()));
    const QString info =
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QString::number(sheets.size()), pdf});
    EXPECT_TRUE(
        info.contains(QRegularExpression(QStringLiteral("Pages: +%1\\n").arg(sheets.size()))))
        << info.toStdString();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const QRegularExpressionMatch size =
            QRegularExpression(
                QStringLiteral("Page +%1 size: +([\\d.]+) x ([\\d.]+) pts").arg(i + 1))
                .match(info);
        ASSERT_TRUE(size.hasMatch()) << i;
        constexpr double kPointsPerMm = 72.0 / 25.4;
        EXPECT_NEAR(size.captured(1).toDouble(), sheets[i].widthMm * kPointsPerMm, 1.0) << i;
        EXPECT_NEAR(size.captured(2).toDouble(), sheets[i].heightMm * kPointsPerMm, 1.0) << i;
    }

    // Cancelled: nothing is printed and nothing said.
    view->findChild<QLabel*>(QStringLiteral("caveExportLine"))->clear();
    action("cavePrintMap500")->trigger();
    dialog = view->findChild<QPrintDialog*>(QStringLiteral("cavePrintDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->done(QDialog::Rejected);
    QCoreApplication::processEvents();
    EXPECT_EQ(exportLine(), QString());
}

// Six kilometres of passage at 1:200 would take well over a hundred sheets:
// the page says so and names the scales that fit each drawing, and no dialog opens.
TEST_F(CaveMapScreenTest, AMapTooLargeToPrintIsRefusedWithAScaleThatFits) {
    std::vector<Shot> shots(60, test::leg(100.0, 0, 5.0, 5.0));
    built.sections = {section(11, "P01", shots)};
    built.joins.clear();
    result = quavin::test::processWithSurvex(built);
    start();
    action("cavePrintMap200")->trigger();
    EXPECT_EQ(view->findChild<QPrintDialog*>(QStringLiteral("cavePrintDialog")), nullptr);
    EXPECT_TRUE(exportLine().startsWith(QStringLiteral("Could not print the map at 1:200: ")))
        << exportLine().toStdString();
    EXPECT_TRUE(exportLine().contains(QStringLiteral("scales that fit: plan 1:")))
        << exportLine().toStdString();
    EXPECT_TRUE(exportLine().contains(QStringLiteral("; profile 1:")))
        << exportLine().toStdString();
    EXPECT_TRUE(exportLine().contains(QStringLiteral("one drawing alone")))
        << exportLine().toStdString();
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("caveExportLine"))
                    ->styleSheet()
                    .contains(QStringLiteral("B71C1C")));
}

}  // namespace
}  // namespace quavin
