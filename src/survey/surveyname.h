// The name a section's survey takes in the files of survey software (Survex,
// Therion, Compass) and in a cave: safe characters only, unique in its file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sectionlist.h"

namespace quavin {

// A section name as survey software accepts it: letters, digits, '_' and '-'
// kept, every other character '_', a leading '-' (read as an option or a minus
// sign) '_'; an empty name becomes "S".
std::string sanitizedSurveyName(std::string_view name);

// One survey name per section, in list order: sanitized, then made unique
// ignoring ASCII case (Survex folds names to lower case) by "-2", "-3" ...
// after the sanitized name.
std::vector<std::string> surveyNames(const SectionList& list);

}  // namespace quavin
