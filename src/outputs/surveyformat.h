// The formats the sections are exported in, one table for the window and the
// quavin tool: the workbook and the survey-software texts, each with its
// command-line option, file suffix and the words the window's save dialog shows.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sectionlist.h"

namespace quavin {

enum class SurveyFormat { Xlsx, Survex, Therion, Compass, Csv };

struct SurveyFormatInfo {
    SurveyFormat format;
    std::string_view option;  // the quavin tool's option: "--svx"
    std::string_view suffix;  // appended to a chosen name that lacks it: ".svx"
    std::string_view name;    // "Survex"
    std::string_view filter;  // the save dialog's file filter: "Survex (*.svx)"
    std::string_view title;   // the save dialog's title: "Export as Survex"
};

// Every format once, in the order the usage text and the window list them.
inline constexpr std::array<SurveyFormatInfo, 5> kSurveyFormats{{
    {SurveyFormat::Xlsx, "--xlsx", ".xlsx", "Excel", "Excel workbook (*.xlsx)", "Export as XLS"},
    {SurveyFormat::Survex, "--svx", ".svx", "Survex", "Survex (*.svx)", "Export as Survex"},
    {SurveyFormat::Therion, "--th", ".th", "Therion", "Therion (*.th)", "Export as Therion"},
    {SurveyFormat::Compass, "--dat", ".dat", "Compass", "Compass (*.dat)", "Export as Compass"},
    {SurveyFormat::Csv, "--csv", ".csv", "CSV", "CSV (*.csv)", "Export as CSV"},
}};

// The table row of a format.
constexpr const SurveyFormatInfo& surveyFormatInfo(SurveyFormat format) {
    for (const SurveyFormatInfo& info : kSurveyFormats) {
        if (info.format == format) return info;
    }
    return kSurveyFormats[0];
}

// The format an option names ("--svx"); nothing for any other text.
constexpr std::optional<SurveyFormat> surveyFormatOfOption(std::string_view option) {
    for (const SurveyFormatInfo& info : kSurveyFormats) {
        if (info.option == option) return info.format;
    }
    return std::nullopt;
}

// Writes the sections to path in the format, whole or not at all (the folder
// must exist): the texts streamed through a ReplacingFile, the workbook through
// exportAsExcel. Throws FileWriteError, whose what() is the reason.
void writeSurveyExport(const SectionList& list, SurveyFormat format, const std::string& path);

}  // namespace quavin
