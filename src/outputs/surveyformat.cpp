#include "surveyformat.h"

#include "compassexport.h"
#include "csvexport.h"
#include "excelexport.h"
#include "filewriter.h"
#include "survexexport.h"
#include "therionexport.h"

namespace quavin {
namespace {

// The text of a survey-software format; the workbook is not a text.
std::string exportText(const SectionList& list, SurveyFormat format) {
    switch (format) {
        case SurveyFormat::Survex:
            return survexText(list);
        case SurveyFormat::Therion:
            return therionText(list);
        case SurveyFormat::Compass:
            return compassText(list);
        case SurveyFormat::Csv:
            return csvText(list);
        case SurveyFormat::Xlsx:
            break;
    }
    return {};
}

}  // namespace

void writeSurveyExport(const SectionList& list, SurveyFormat format, const std::string& path) {
    if (format == SurveyFormat::Xlsx) {
        exportAsExcel(list, path);
    } else {
        writeFileAtomically(path, exportText(list, format));
    }
}

}  // namespace quavin
