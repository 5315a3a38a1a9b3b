// One survey section: its shots in recorded order, its three-character name
// and the local date and time at which it was recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "localdatetime.h"
#include "shot.h"
#include "surveyenums.h"

namespace quavin {

struct Section {
    SurveyDirection direction = SurveyDirection::SURVEY_IN;
    std::vector<Shot> shots;
    std::string name;  // three characters (bytes 0..127) once decoded
    LocalDateTime dateSurvey = LocalDateTime::now();

    bool operator==(const Section&) const = default;
};

// The instrument's end mark: an EOC shot of length 0 only closes its section
// and measures nothing. Every other shot, an EOC with a length included, is a
// measured leg (a section may also end without a mark, by an end byte).
inline bool isEndMark(const Shot& shot) {
    return shot.typeShot == TypeShot::EOC && shot.length == 0.0;
}

// The number of shots a caver is shown, wherever it is shown (the card, the
// section's page, the Library tab, `quavin library list`): its shots without
// the end mark.
inline std::size_t shotCount(std::size_t shotRecords, bool lastIsEndMark) {
    return lastIsEndMark && shotRecords > 0 ? shotRecords - 1 : shotRecords;
}
inline std::size_t shotCount(const Section& section) {
    std::size_t marks = 0;
    for (const Shot& shot : section.shots) marks += isEndMark(shot) ? 1 : 0;
    return section.shots.size() - marks;
}

}  // namespace quavin
