// The sections as CSV: one row per shot, every shot of every section (an EOC
// shot included), with a header whose column names carry their units.
#pragma once

#include <string>

#include "sectionlist.h"
#include "surveyexport.h"

namespace quavin {

// The header row, without its line end.
inline constexpr const char* kCsvHeader =
    "survey,date,from,to,type,length_m,compass_deg,heading_in_deg,heading_out_deg,pitch_in_deg,"
    "pitch_out_deg,depth_in_m,depth_out_m,left_m,right_m,up_m,down_m,temperature_degC,time,marker,"
    "direction,notes";

// The whole CSV text, "\r\n" line ends (RFC 4180). Values are written as the
// records hold them (the shortest text that reads back as the same number),
// angles and temperature in the workbook's units (tenths / 10), the walls of
// a shot without passage dimensions as empty cells; survey and
// station names are those of the other survey exports, so rows can be matched.
// The last column holds the caver's notes of the shot and of the stations its
// row stands for (rowNotes), quoted where they need it; a note that a
// spreadsheet would take for a formula (= + - @ first) starts with an
// apostrophe.
std::string csvText(const SectionList& list);
// The same text, handed to blocks as it is made.
void writeCsvText(const SectionList& list, TextBlocks& blocks);

}  // namespace quavin
