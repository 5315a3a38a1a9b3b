// The section page's drawing export: the Export menu and the drawing shown
// written as SVG or PNG.
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolButton>
#include <functional>
#include <optional>

#include "backgroundtask.h"
#include "drawingtoolbar.h"
#include "myhomepagestate.h"
#include "outputfile.h"
#include "outputservice.h"
#include "sectionview.h"
#include "sectionviewcanvas.h"

namespace quavin {

QWidget* SectionView::buildExportButton(QWidget* toolbar) {
    QToolButton* exportButton =
        menuButton(QStringLiteral("Export \u25BE"), QStringLiteral("exportDrawing"),
                   QStringLiteral("Save the drawing shown as SVG or PNG"), toolbar);
    auto* menu = new QMenu(exportButton);
    QAction* svg = menu->addAction(QStringLiteral("SVG (for reports and vector editors)\u2026"));
    QAction* png = menu->addAction(QStringLiteral("PNG image\u2026"));
    svg->setObjectName(QStringLiteral("exportSvg"));
    png->setObjectName(QStringLiteral("exportPng"));
    // Each action hands the exportDrawing coroutine to MyHomePageState::launch instead of awaiting
    // it, so the slot returns at once while the file dialog and the write go on.
    connect(svg, &QAction::triggered, this,
            [this] { MyHomePageState::launch(exportDrawing(ImageFormat::Svg)); });
    connect(png, &QAction::triggered, this,
            [this] { MyHomePageState::launch(exportDrawing(ImageFormat::Png)); });
    exportButton->setMenu(menu);
    return exportButton;
}

// The name depends on which canvas is shown: "plan of " when currentDrawing() is plan_, otherwise
// "profile of ". For a section named A1 showing the plan, this gives "plan of A1". exportDrawing
// puts this text into the dialog title and the messages, and uses its first word in the suggested
// file name.
QString SectionView::drawingName() const {
    const QString name = QString::fromStdString(shownSection().name);
    return currentDrawing() == plan_ ? QStringLiteral("plan of ") + name
                                     : QStringLiteral("profile of ") + name;
}

// This is the heading drawn into the exported file, such as "Section A1, " followed by whatever
// the date label shows at that moment.
QString SectionView::drawingHeading() const {
    return QStringLiteral("Section ") + QString::fromStdString(shownSection().name) +
           QStringLiteral(", ") + date_->text();
}

// The size and the view box are both the canvas size, so one SVG unit is one canvas pixel.
// painter.end() must come before buffer.data() so that the generator has finished writing the
// document into the buffer.
QByteArray SectionView::drawingSvg(const SectionCanvas& canvas, const QString& title,
                                   const QString& heading) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(canvas.size());
    generator.setViewBox(QRect(QPoint(0, 0), canvas.size()));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Drawn by Quavin Link"));
    QPainter painter(&generator);
    canvas.render(painter, heading);
    painter.end();
    return buffer.data();
}

QByteArray SectionView::drawingPng(const SectionCanvas& canvas, const QString& heading) {
    // Twice the screen's pixels: sharp when printed in a report.
    constexpr qreal kRatio = 2.0;
    // The image is twice the canvas size in pixels. Because the device pixel ratio is 2, the
    // painter still works in canvas coordinates, so render lays the drawing out as on screen. A
    // 400 × 300 canvas gives an 800 × 600 PNG.
    QImage image(canvas.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    QPainter painter(&image);
    canvas.render(painter, heading);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // If save fails, the buffer stays empty, and exportDrawing reports an empty result as a
    // drawing that could not be rendered.
    image.save(&buffer, "PNG");
    return buffer.data();
}

QCoro::Task<> SectionView::exportDrawing(ImageFormat format) {
    // Builds a tool button that drops down a menu of two actions, one per format. The menu is
    // parented to the button, so it is destroyed with it.
    const bool svg = format == ImageFormat::Svg;
    const QString what = drawingName();
    const QString suffix = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    // The one output rule: the suffix added, a file that exists replaced only
    // when the user says so, the folder as chosen, the write off the window's thread.
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{
        QStringLiteral("Export the ") + what +
            (svg ? QStringLiteral(" as SVG") : QStringLiteral(" as PNG")),
        svg ? QStringLiteral("SVG image (*.svg)") : QStringLiteral("PNG image (*.png)"), suffix,
        suggestedFileName(QString::fromStdString(shownSection().name) + QLatin1Char(' ') +
                              what.section(QLatin1Char(' '), 0, 0),
                          suffix)};
    std::optional<QString> path;
    try {
        // Any exception while the path is being chosen is treated the same as a cancelled dialog.
        auto choosing = ownedBy(this, chooseOutputPath(*dialog_, request));
        path = co_await choosing;
    } catch (const std::exception&) {
        path.reset();
    }
    // With no path, nothing is written and no message is shown.
    if (!path) co_return;
    // The canvas and the heading are read only after the dialog closes, so the file holds the
    // drawing shown at that moment.
    const SectionCanvas& canvas = *currentDrawing();
    const QString heading = drawingHeading();
    const QByteArray bytes = svg ? drawingSvg(canvas, QStringLiteral("The ") + what, heading)
                                 : drawingPng(canvas, heading);
    std::optional<QString> failure;
    if (bytes.isEmpty()) {
        failure = QStringLiteral("the drawing could not be rendered");
    } else {
        // Named, not temporaries in the co_await: GCC 12 destroys those twice.
        std::function<void(const std::string&)> write = [bytes](const std::string& target) {
            writeOutputBytes(target, std::string_view(bytes.constData(), bytes.size()));
        };
        const QString target = *path;
        auto writing = ownedBy(this, writeOutputOffThread(target, std::move(write)));
        failure = co_await writing;
    }
    // Both outcomes name the drawing and the chosen path. A failure also appends the reason,
    // whether it came from rendering or from the write.
    if (failure) {
        state_.showMessage(UserMessage::Kind::Error, QStringLiteral("Could not save the ") + what +
                                                         QStringLiteral(" to ") + *path +
                                                         QStringLiteral(": ") + *failure);
    } else {
        state_.showMessage(UserMessage::Kind::Success,
                           QStringLiteral("Saved the ") + what + QStringLiteral(" to ") + *path);
    }
}

}  // namespace quavin
