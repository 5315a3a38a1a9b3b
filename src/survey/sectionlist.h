// All sections of one download, in download order. Sections never change once
// appended; the list only grows, or is emptied as a whole by a new download.
#pragma once

#include <vector>

#include "section.h"

namespace quavin {

struct SectionList {
    std::vector<Section> sections;
};

}  // namespace quavin
