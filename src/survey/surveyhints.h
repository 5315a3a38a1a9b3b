// Hints: readings that look wrong, shown to the caver with the reason so that
// they can look. Never applied: a hint changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "section.h"

namespace quavin {

struct SurveyHint {
    enum class Kind {
        HeadingsDisagree,      // a shot's in and out headings differ by more than 2 degrees
        PitchesDisagree,       // its in and out pitches differ by more than 2 degrees
        DepthsDisagree,        // the depth of the station a shot ends at, read again at the
                               // start of the next shot, differs by more than 0.3 m
        LongLeg,               // a leg over 3 times its section's median leg and 10 m longer
        DepthChangeVsPitches,  // the depth gauge's change over the section and the change
                               // its pitches give differ by more than 1 m + 5% of its length
    };
    Kind kind = Kind::HeadingsDisagree;
    std::optional<std::size_t> shot;  // the shot's index in the section; nothing for the section
    std::string reason;               // one line for the caver
};

inline constexpr int64_t kMaxInOutTenths = 20;        // 2 degrees
inline constexpr double kMaxStationDepthGap = 0.3;    // metres
inline constexpr double kLongLegFactor = 3.0;         // times the median leg
inline constexpr double kLongLegMargin = 10.0;        // metres over the median
inline constexpr std::size_t kLongLegMinLegs = 4;     // fewer legs give no median to trust
inline constexpr double kDepthChangeTolerance = 1.0;  // metres, plus
inline constexpr double kDepthChangeFraction = 0.05;  // of the section's leg length

// The hints of a section (as corrected), shots in order, the section's own last.
// Pitches are positive upwards and depths positive downwards; a section whose
// pitches all read 0 (no clinometer) gets no depth-change hint.
std::vector<SurveyHint> surveyHints(const Section& section);

}  // namespace quavin
