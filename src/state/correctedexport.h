// The window's exports write the corrected data: the caver's corrections kept
// in the survey library are applied to the list on show as it is written.
#pragma once

#include <functional>

#include "sectionlist.h"

namespace quavin {

class LibraryService;

// The list with the corrections the service's library keeps for its sections
// (split sections give two, each with the comments the survey formats write).
// A library file that is not there holds no corrections: the list as it is.
// Waits for the service, so it runs on a writer's thread, never the window's.
// Throws LibraryError when the library cannot be read: an export must not
// pass the data as downloaded off as corrected.
SectionList correctedForExport(LibraryService& service, const SectionList& list);

// correctedForExport for one service, as StateEnvironment::correctForExport;
// the service must outlive the state that uses it.
std::function<SectionList(const SectionList&)> correctionsFunction(LibraryService& service);

}  // namespace quavin
