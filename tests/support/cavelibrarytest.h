// Small pieces the cave store's tests share: a section of a day in March
// 2025, and the line a refused cave edit says.
#pragma once

#include <string>

#include "cavestore.h"
#include "section.h"
#include "shotbuilder.h"

namespace quavin::test {

// `shots` legs of 5 m east, each a metre deeper, surveyed 2025-03-DAY at HOUR.
inline Section daySection(const std::string& name, int day, int hour, int shots) {
    Section s;
    s.name = name;
    s.dateSurvey = LocalDateTime::fromCalendar(2025, 3, day, hour, 0, 0);
    for (int k = 0; k < shots; ++k) s.shots.push_back(leg(5.0, 900, k, k + 1.0));
    return s;
}

// What the call's CaveError says, or "(not refused)".
template <typename Call>
std::string caveRefusal(Call&& call) {
    try {
        call();
    } catch (const CaveError& error) {
        return error.what();
    }
    return "(not refused)";
}

}  // namespace quavin::test
