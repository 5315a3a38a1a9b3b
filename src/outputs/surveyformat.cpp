#include "surveyformat.h"

#include "compassexport.h"
#include "csvexport.h"
#include "excelexport.h"
#include "filewriter.h"
#include "survexexport.h"
#include "therionexport.h"

namespace quavin {
namespace {

using TextWriter = void (*)(const SectionList&, TextBlocks&);

// The writer of a survey-software text; the workbook is not a text.
TextWriter textWriter(SurveyFormat format) {
    switch (format) {
        case SurveyFormat::Survex:
            return &writeSurvexText;
        case SurveyFormat::Therion:
            return &writeTherionText;
        case SurveyFormat::Compass:
            return &writeCompassText;
        case SurveyFormat::Csv:
            return &writeCsvText;
        case SurveyFormat::Xlsx:
            break;
    }
    return nullptr;
}

}  // namespace

void writeSurveyExport(const SectionList& list, SurveyFormat format, const std::string& path) {
    const TextWriter writer = textWriter(format);
    if (writer == nullptr) {
        exportAsExcel(list, path);
        return;
    }
    // Written as it is made, a block at a time: a full memory's text is some
    // 60 MB that would otherwise be built whole before the first byte is written.
    ReplacingFile file(path);
    TextBlocks blocks([&](std::string_view block) { file.write(block); });
    writer(list, blocks);
    file.commit();
}

}  // namespace quavin
