/*
 * Blocks on the service's read to apply the library's kept corrections to a section list for
 * export; when the read gives nothing, the list is returned unchanged. It also wraps this as a
 * function for one service, held by pointer.
 */
#include "correctedexport.h"

#include "libraryservice.h"

namespace quavin {

SectionList correctedForExport(LibraryService& service, const SectionList& list) {
    std::optional<SectionList> corrected = service.waitRead([&list](LibraryContext& context) {
        return context.corrections.correctedList(list.sections);
    });
    return corrected ? std::move(*corrected) : list;
}

std::function<SectionList(const SectionList&)> correctionsFunction(LibraryService& service) {
    // The service outlives the state that exports through it.
    return [service = &service](const SectionList& list) {
        return correctedForExport(*service, list);
    };
}

}  // namespace quavin
