// The corrected data the tool's exports write: sections with the corrections
// the survey library keeps for them, unless --raw asks for the data as
// downloaded. The library is --library PATH, else $QUAVIN_LIBRARY, else the
// window's; one that does not exist holds no corrections and is not created.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "section.h"
#include "sectionlist.h"

namespace quavin::cli {

// The library path for an option given or not, its folder made when it is the
// per-user default (as quavin library does).
std::string libraryPathFor(const std::optional<std::string>& option);

// The sections with their corrections (split sections give two), and the
// comments the survey formats write about them. Without a library file, the
// sections as they are. Throws LibraryError when the library cannot be read.
SectionList correctedSurvey(std::vector<Section> sections,
                            const std::optional<std::string>& option);

}  // namespace quavin::cli
