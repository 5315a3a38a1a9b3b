#include "correctedexport.h"

#include <filesystem>

#include "correctionstore.h"
#include "outputservice.h"

namespace quavin {

SectionList correctedForExport(const QString& libraryPath, const SectionList& list) {
    const std::string path = nativePath(libraryPath);
    std::error_code error;
    if (libraryPath.isEmpty() || !std::filesystem::exists(path, error)) return list;
    Library library(path);
    return CorrectionStore(library).correctedList(list.sections);
}

std::function<SectionList(const SectionList&)> correctionsFunction(QString libraryPath) {
    return [libraryPath](const SectionList& list) { return correctedForExport(libraryPath, list); };
}

}  // namespace quavin
