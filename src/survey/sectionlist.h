// All sections of one download, in download order. Sections never change once
// appended; the list only grows, or is emptied as a whole by a new download.
#pragma once

#include <string>
#include <vector>

#include "section.h"

namespace quavin {

struct SectionList {
    std::vector<Section> sections;
    // A list with the caver's corrections applied carries, per section, lines
    // saying what was corrected and what it replaced; the survey exports write
    // them as comments. Empty (or shorter than sections) where nothing was.
    std::vector<std::vector<std::string>> corrections = {};
};

}  // namespace quavin
