/*
 * Runs surveyHints over a table of small edits to one quiet section. Each case starts from
 * quiet(), applies its change, and compares the hints with the expected list as (kind, shot index)
 * pairs, in order. A pair with no shot index is a hint about the whole section. When any hint
 * comes back, the first one's reason must contain reasonPart, so the wording and numbers of the
 * reason are checked as well.
 */
#include "surveyhints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "surveyprinters.h"

namespace quavin {
namespace {

using Kind = SurveyHint::Kind;

// Five level 5 m legs heading north at a steady 2 m depth: no hints.
Section quiet() {
    Section section;
    section.name = "HNT";
    for (int k = 0; k < 5; ++k) {
        Shot shot;
        shot.length = 5.0;
        shot.depthIn = shot.depthOut = 2.0;
        section.shots.push_back(shot);
    }
    return section;
}

struct HintCase {
    const char* what;
    std::function<void(Section&)> change;
    // A nullopt shot index marks a hint about the section as a whole, such as the depth change
    // against the pitches.
    std::vector<std::pair<Kind, std::optional<std::size_t>>> expected;
    std::string reasonPart{};
};

class Hints : public testing::TestWithParam<HintCase> {};

TEST_P(Hints, MarkWhatLooksWrongWithTheReason) {
    Section section = quiet();
    GetParam().change(section);
    const std::vector<SurveyHint> hints = surveyHints(section);
    std::vector<std::pair<Kind, std::optional<std::size_t>>> found;
    for (const SurveyHint& hint : hints) found.emplace_back(hint.kind, hint.shot);
    EXPECT_EQ(found, GetParam().expected);
    // Only the first hint's reason is checked, and only when some hint was found.
    if (!hints.empty()) {
        EXPECT_NE(hints.front().reason.find(GetParam().reasonPart), std::string::npos)
            << hints.front().reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hints,
    testing::Values(HintCase{"none", [](Section&) {}, {}},
                    HintCase{"headings 2 degrees apart are fine",
                             [](Section& s) { s.shots[1].headingOut = 20; },
                             {}},
                    HintCase{"headings 2.1 degrees apart",
                             [](Section& s) { s.shots[1].headingOut = 21; },
                             {{Kind::HeadingsDisagree, 1}},
                             "2.1° (more than 2°)"},
                    HintCase{"headings across north",
                             [](Section& s) {
                                 // Headings are in tenths of a degree: 359.0° in and 1.0° out are
                                 // 2.0° apart across north, which is within the limit, so the
                                 // difference has to wrap at 360°.
                                 s.shots[2].headingIn = 3590;
                                 s.shots[2].headingOut = 10;
                             },
                             {}},
                    HintCase{"headings across north, too far",
                             [](Section& s) {
                                 // 358.0° to 1.5° across north is 3.5°, the figure the expected
                                 // reason names.
                                 s.shots[2].headingIn = 3580;
                                 s.shots[2].headingOut = 15;
                             },
                             {{Kind::HeadingsDisagree, 2}},
                             "3.5°"},
                    HintCase{"pitches",
                             [](Section& s) {
                                 // Pitches are in tenths too: +1.0° and -1.5° differ by 2.5°.
                                 s.shots[0].pitchIn = 10;
                                 s.shots[0].pitchOut = -15;
                             },
                             {{Kind::PitchesDisagree, 0}},
                             "2.5°"},
                    HintCase{"station depth read twice 0.3 m apart is fine",
                             [](Section& s) { s.shots[3].depthIn = s.shots[3].depthOut = 2.3; },
                             {}},
                    HintCase{"station depth read twice 0.31 m apart",
                             [](Section& s) { s.shots[2].depthOut = 2.31; },
                             {{Kind::DepthsDisagree, 2}},
                             "station 3 reads 2.31 m"},
                    HintCase{"a long leg",
                             [](Section& s) { s.shots[4].length = 15.01; },
                             {{Kind::LongLeg, 4}},
                             "median leg (5.00 m)"},
                    HintCase{"three times but not 10 m more is no long leg",
                             [](Section& s) {
                                 // With a 1 m median, the 9 m leg is nine times the median but
                                 // only 8 m longer, so it raises no hint. The 15.01 m leg against
                                 // a 5 m median is both more than three times it and 10.01 m
                                 // longer, and it does raise one.
                                 for (Shot& shot : s.shots) shot.length = 1.0;
                                 s.shots[4].length = 9.0;
                             },
                             {}},
                    HintCase{"too few legs for a median",
                             [](Section& s) {
                                 // Three legs are too few for a median, so even a 50 m leg raises
                                 // nothing.
                                 s.shots.resize(3);
                                 s.shots[2].length = 50.0;
                             },
                             {}},
                    HintCase{"depth change against pitches",
                             [](Section& s) {
                                 // Every leg points 30° down: 5 m × sin 30° is 2.5 m per leg,
                                 // 12.50 m over five legs. The depths stay at 2 m, so the
                                 // section-wide hint fires.
                                 for (Shot& shot : s.shots)
                                     shot.pitchIn = shot.pitchOut = -300;  // 30° down
                             },
                             {{Kind::DepthChangeVsPitches, std::nullopt}},
                             "0.00 m deeper, its pitches say 12.50 m"},
                    HintCase{"depth change that agrees with the pitches",
                             [](Section& s) {
                                 // Depths now fall 2.5 m per leg, from 2.0 m to 14.5 m, matching
                                 // the pitches. Each leg's out depth equals the next leg's in
                                 // depth, so no station disagrees.
                                 double depth = 2.0;
                                 for (Shot& shot : s.shots) {
                                     shot.pitchIn = shot.pitchOut = -300;
                                     shot.depthIn = depth;
                                     depth += 2.5;
                                     shot.depthOut = depth;
                                 }
                             },
                             {}},
                    HintCase{"a closing EOC shot is no leg",
                             [](Section& s) {
                                 // A heading of 90.0° and a depth of 30 m would disagree with the
                                 // legs, so no hint here shows that the EOC mark is left out of
                                 // every check.
                                 Shot eoc;
                                 eoc.typeShot = TypeShot::EOC;
                                 eoc.headingOut = 900;
                                 eoc.depthIn = 30.0;
                                 s.shots.push_back(eoc);
                             },
                             {}}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'. For example, "headings 2.1 degrees apart" becomes
        // headings_2_1_degrees_apart. The unsigned char cast keeps isalnum defined for bytes above
        // 127.
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace quavin
