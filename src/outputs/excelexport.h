// The workbook export: one sheet per section (title block in rows 1-3, header
// row 5, one row per shot from row 6), written whole or not at all.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sectionlist.h"

struct lxw_worksheet;

namespace quavin {

// Why a workbook could not be written; what() is the reason, for the CLI log line.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path the user chose, with ".xlsx" appended unless it already ends with it
// in any case ("data.XLSX" stays, "data.xls" becomes "data.xls.xlsx").
std::string xlsxPath(std::string chosen);

// One sheet name per section, in list order, each one Excel accepts: the
// instrument's reserved characters and blanks replaced, forbidden characters
// and controls turned into "_", at most 31 characters, unique ignoring ASCII
// case, with "(2)", "(3)" ... after the base name for repeats. "Sheet1" is
// taken by the workbook's default sheet.
std::vector<std::string> sheetNames(const SectionList& list);

// Writes the workbook to path, creating missing parent folders. The file
// appears only once it is complete (it is written beside it and renamed), so a
// failure leaves no file and no partial file behind. Throws ExportError.
void exportAsExcel(const SectionList& list, const std::string& path);

// A1: name, A2: direction, B2: unit, A3: date. Throws ExportError.
void writeTitleOnSheet(lxw_worksheet* sheet, const Section& section);
// The fifteen column headers, A to O, in the given 1-based row. Throws ExportError.
void writeHeaderOnSheet(lxw_worksheet* sheet, int row);
// The fifteen values of a shot, A to O, in the given 1-based row; the section
// supplies the date of the time text. Throws ExportError.
void writeRowOnSheet(const Section& section, const Shot& shot, lxw_worksheet* sheet, int row);

}  // namespace quavin
