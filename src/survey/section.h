// One survey section: its shots in recorded order, its three-character name
// and the local date and time at which it was recorded.
#pragma once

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

}  // namespace quavin
