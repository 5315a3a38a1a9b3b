/*
 * Works out the survey library's path and applies the library's corrections to decoded sections
 * for the export commands. The library is opened read-only, so reading corrections never creates
 * one.
 */
#include "correctedsurvey.h"

#include <QString>
#include <optional>

#include "correctionstore.h"
#include "libraryinvocation.h"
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
    // Only reads: a library that is not there changes nothing.
    CommandLibrary service(option, Library::Access::ReadOnly);
    std::optional<SectionList> corrected = service.waitRead(
        [&](LibraryContext& c) { return c.corrections.correctedList(std::move(sections)); });
    // When waitRead gives nothing, the sections go back as given, with no comments.
    if (!corrected) return SectionList{std::move(sections), {}};
    return std::move(*corrected);
}

}  // namespace quavin::cli
