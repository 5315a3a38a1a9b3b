// Printing the cave map from the window: each sheet of the map (plan,
// profile, or the numbered tiles and the overview of a large cave) on a page
// of the sheet's own size, drawn over the whole page at actual size, so a
// 20 m leg at 1:500 measures 40 mm on the paper.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "cavesvg.h"

class QPrinter;
class QWidget;

namespace quavin {

// Sends every sheet to the printer, one page each, the page the sheet's size
// (landscape where the sheet is wider than high), no margins, no scaling.
// False with the reason in `error` when a sheet cannot be drawn or the
// printer refuses.
bool printMapSheets(QPrinter& printer, const std::vector<cave::MapSheetSvg>& sheets,
                    QString* error = nullptr);

// The system's print dialog for the sheets, opened on `parent` (objectName
// "cavePrintDialog"); printing starts when the caver confirms, and `done`
// is told how it went (the printer's name or file, or why it failed).
void openPrintDialog(QWidget* parent, std::vector<cave::MapSheetSvg> sheets,
                     std::function<void(bool ok, const QString& text)> done);

}  // namespace quavin
