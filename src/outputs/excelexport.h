// The workbook export: one sheet per section (title block in rows 1-3, header
// row 5, one row per shot from row 6), written whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "filewriter.h"
#include "sectionlist.h"

struct lxw_worksheet;

namespace quavin {

// The path the user chose, with ".xlsx" appended unless it already ends with it
// in any case ("data.XLSX" stays, "data.xls" becomes "data.xls.xlsx").
std::string xlsxPath(std::string chosen);

// One sheet name per section, in list order, each one Excel accepts: the
// instrument's reserved characters and blanks replaced, forbidden characters
// and controls turned into "_", at most 31 characters, unique ignoring ASCII
// case, with "(2)", "(3)" ... after the base name for repeats. "Sheet1" is
// taken by the workbook's default sheet.
std::vector<std::string> sheetNames(const SectionList& list);

// Writes the workbook to path (its folder must exist), as
// writeFileAtomically writes a file: it appears only once it is complete and
// on disk, and a failure leaves no file and no partial file behind. Throws
// FileWriteError, whose what() is the reason.
void exportAsExcel(const SectionList& list, const std::string& path);

// A1: name, A2: direction, B2: unit, A3: date. Throws FileWriteError.
void writeTitleOnSheet(lxw_worksheet* sheet, const Section& section);
// The column headers, A to P, in the given 1-based row. Throws FileWriteError.
void writeHeaderOnSheet(lxw_worksheet* sheet, int row);
// The fifteen values of a shot, A to O, in the given 1-based row, and in P the
// caver's notes (rowNotes) when there are any; the section supplies the date
// of the time text. Throws FileWriteError.
void writeRowOnSheet(const Section& section, const Shot& shot, lxw_worksheet* sheet, int row,
                     const std::string& notes = {});

}  // namespace quavin
