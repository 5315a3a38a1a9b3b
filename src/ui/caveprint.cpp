/*
 * Prints map sheets one per page at actual size. printMapSheets first builds an SVG renderer for
 * every sheet and gives up before touching the printer if any is invalid or has a non-positive
 * size. It then sets a full-page layout matching each sheet and renders the sheet over the whole
 * page. openPrintDialog sets the first sheet's layout on a shared printer, opens a print dialog
 * that does not block, and runs printMapSheets only once the dialog is accepted, reporting the
 * outcome through the callback.
 */
#include "caveprint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSvgRenderer>
#include <memory>

namespace quavin {
namespace {

// The page of one sheet: portrait sizes, turned where the sheet is wide.
QPageLayout sheetPage(const cave::MapSheetSvg& sheet) {
    // A sheet counts as wide only when it is strictly wider than high, so a square sheet stays
    // portrait.
    const bool wide = sheet.widthMm > sheet.heightMm;
    // QPageSize is given the short side first and the orientation turns it: a 420 x 297 mm sheet
    // becomes a 297 x 420 mm page in landscape, which is 420 wide by 297 high again.
    const QSizeF portrait =
        wide ? QSizeF(sheet.heightMm, sheet.widthMm) : QSizeF(sheet.widthMm, sheet.heightMm);
    // ExactMatch keeps the sheet's exact size rather than snapping it to a nearby standard paper
    // size, and the sheet's title names that size.
    const QPageSize size(portrait, QPageSize::Millimeter, QString::fromStdString(sheet.title),
                         QPageSize::ExactMatch);
    return QPageLayout(size, wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                       QPageLayout::Millimeter);
}

// Writes the reason only when the caller asked for one, so a null error pointer is allowed.
void say(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

bool printMapSheets(QPrinter& printer, const std::vector<cave::MapSheetSvg>& sheets,
                    QString* error) {
    // An empty list is reported as a failure rather than printing nothing.
    if (sheets.empty()) {
        say(error, QStringLiteral("There is no sheet to print."));
        return false;
    }
    // Every sheet is read before the printer starts: a sheet that cannot be
    // drawn prints nothing rather than half a map.
    std::vector<std::unique_ptr<QSvgRenderer>> drawings;
    for (const cave::MapSheetSvg& sheet : sheets) {
        auto renderer = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(sheet.svg));
        // The negated comparisons also reject NaN widths or heights, because any comparison with
        // NaN is false.
        if (!renderer->isValid() || !(sheet.widthMm > 0.0) || !(sheet.heightMm > 0.0)) {
            say(error, QStringLiteral("The %1 sheet of the map cannot be drawn.")
                           .arg(QString::fromStdString(sheet.title)));
            return false;
        }
        drawings.push_back(std::move(renderer));
    }
    // Full-page mode puts the painter's origin at the paper's corner with no margins, which the
    // page rectangle below relies on.
    printer.setFullPage(true);
    // Only the first page's layout is set before begin(); each later page's layout is set just
    // before newPage().
    if (!printer.setPageLayout(sheetPage(sheets.front()))) {
        say(error, QStringLiteral("The printer does not take a page of %1 x %2 mm.")
                       .arg(sheets.front().widthMm, 0, 'f', 0)
                       .arg(sheets.front().heightMm, 0, 'f', 0));
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        say(error, QStringLiteral("The printer could not be started."));
        return false;
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (i > 0) {
            // The next page takes the next sheet's size.
            printer.setPageLayout(sheetPage(sheets[i]));
            if (!printer.newPage()) {
                // The painter is ended before returning so the job is closed. Here i is the count
                // of sheets already drawn: a failure before the third of five reports 2 of 5.
                painter.end();
                say(error, QStringLiteral("The printer stopped after %1 of %2 sheets.")
                               .arg(i)
                               .arg(sheets.size()));
                return false;
            }
        }
        // The whole page is the sheet: its millimetres are the paper's.
        const QRectF page = printer.pageLayout().fullRectPixels(printer.resolution());
        // The SVG is stretched over a rectangle from the page's top left, so its whole drawing
        // maps onto the whole page.
        drawings[i]->render(&painter, QRectF(QPointF(0.0, 0.0), page.size()));
    }
    if (!painter.end()) {
        say(error, QStringLiteral("The printer could not finish the map."));
        return false;
    }
    return true;
}

void openPrintDialog(QWidget* parent, std::vector<cave::MapSheetSvg> sheets,
                     std::function<void(bool ok, const QString& text)> done) {
    // The shared pointer lets the finished handler hold the printer after this function has
    // returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // Set in advance so the dialog opens showing the first sheet's size and orientation.
    if (!sheets.empty()) printer->setPageLayout(sheetPage(sheets.front()));
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("cavePrintDialog"));
    dialog->setWindowTitle(QStringLiteral("Print the map at actual size"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The printer outlives the dialog until the map is sent.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [printer, sheets = std::move(sheets), done = std::move(done)](int result) {
                         // A cancelled dialog never calls done.
                         if (result != QDialog::Accepted) return;
                         QString error;
                         if (!printMapSheets(*printer, sheets, &error)) {
                             done(false, QStringLiteral("The map was not printed: ") + error);
                             return;
                         }
                         // When printing to a file, the message names the file; otherwise it names
                         // the printer.
                         const QString where = printer->outputFileName().isEmpty()
                                                   ? printer->printerName()
                                                   : printer->outputFileName();
                         done(true, QStringLiteral("The map went to %1 at actual size (%2 %3).")
                                        .arg(where)
                                        .arg(sheets.size())
                                        .arg(sheets.size() == 1 ? QStringLiteral("sheet")
                                                                : QStringLiteral("sheets")));
                     });
    dialog->open();
}

}  // namespace quavin
