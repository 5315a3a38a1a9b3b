// The window's exports write the corrected data: the caver's corrections kept
// in the survey library are applied to the list on show as it is written.
#pragma once

#include <QString>
#include <functional>

#include "sectionlist.h"

namespace quavin {

// The list with the corrections the library at path keeps for its sections
// (split sections give two, each with the comments the survey formats write).
// A library file that is not there holds no corrections: the list as it is.
// Opens its own connection, so it may run on a writer's thread. Throws
// LibraryError when the library cannot be read: an export must not pass the
// data as downloaded off as corrected.
SectionList correctedForExport(const QString& libraryPath, const SectionList& list);

// correctedForExport for one library, as StateEnvironment::correctForExport.
std::function<SectionList(const SectionList&)> correctionsFunction(QString libraryPath);

}  // namespace quavin
