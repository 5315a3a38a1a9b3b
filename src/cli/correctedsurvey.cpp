#include "correctedsurvey.h"

#include <QString>
#include <filesystem>

#include "correctionstore.h"
#include "librarylocation.h"

namespace quavin::cli {

std::string libraryPathFor(const std::optional<std::string>& option) {
    const LibraryLocation location = chooseLibraryLocation(
        option ? std::optional(QString::fromStdString(*option)) : std::nullopt);
    prepareLibraryFolder(location);
    return location.path.toStdString();
}

SectionList correctedSurvey(std::vector<Section> sections,
                            const std::optional<std::string>& option) {
    const LibraryLocation location = chooseLibraryLocation(
        option ? std::optional(QString::fromStdString(*option)) : std::nullopt);
    const std::string path = location.path.toStdString();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return SectionList{std::move(sections), {}};
    Library library(path, Library::Access::ReadOnly);
    return CorrectionStore(library).correctedList(std::move(sections));
}

}  // namespace quavin::cli
