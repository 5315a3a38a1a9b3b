/*
 * Looks for readings in one section that look wrong and returns them as hints with a one-line
 * reason. surveyHints runs the per-shot checks on every leg, then the long-leg check against the
 * median leg length, sorts those hints by shot index, and only then appends the section-wide
 * comparison of the depth gauge against the pitches. Zero-length EOC shots are skipped throughout.
 */
#include "surveyhints.h"

#include "numbertext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace quavin {
namespace {

// An EOC shot of length 0 only closes its section; it is not a leg.
bool isLeg(const Shot& shot) {
    return !(shot.typeShot == TypeShot::EOC && shot.length == 0.0);
}

std::string degrees(int64_t tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(tenths) / 10.0);
    return text;
}

// The smaller angle between two headings, in tenths.
int64_t headingGap(int64_t a, int64_t b) {
    // Example: headings 10 and 3590 give (10 - 3590) % 3600 = -3580, raised to 20, and min(20,
    // 3580) = 20, that is 2.0 degrees.
    int64_t gap = (a - b) % 3600;
    if (gap < 0) gap += 3600;
    return std::min(gap, 3600 - gap);
}

double medianOf(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // After nth_element no value before middle is larger, so their maximum is the lower middle
    // value: {1, 2, 3, 4} gives (3 + 2) / 2 = 2.5. Only called with at least kLongLegMinLegs
    // values.
    return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

void addInOutHints(const Section& section, std::size_t k, std::vector<SurveyHint>& hints) {
    const Shot& shot = section.shots[k];
    if (const int64_t gap = headingGap(shot.headingIn, shot.headingOut); gap > kMaxInOutTenths) {
        hints.push_back({SurveyHint::Kind::HeadingsDisagree, k,
                         "in and out headings differ by " + degrees(gap) + "° (more than 2°)"});
    }
    if (const int64_t gap = std::abs(shot.pitchIn - shot.pitchOut); gap > kMaxInOutTenths) {
        hints.push_back({SurveyHint::Kind::PitchesDisagree, k,
                         "in and out pitches differ by " + degrees(gap) + "° (more than 2°)"});
    }
    // Shot k ends at station k + 1, which the next leg starts from; a following end mark has no
    // reading to compare.
    if (k + 1 < section.shots.size() && isLeg(section.shots[k + 1])) {
        const double end = shot.depthOut;
        const double again = section.shots[k + 1].depthIn;
        // Centimetres: the readings are whole centimetres, so 0.3 m is exact.
        if (std::llround(std::abs(end - again) * 100.0) >
            std::llround(kMaxStationDepthGap * 100.0)) {
            hints.push_back({SurveyHint::Kind::DepthsDisagree, k,
                             "the depth of station " + std::to_string(k + 1) + " reads " +
                                 fixedDecimal(end, 2) + " m at the end of this shot and " +
                                 fixedDecimal(again, 2) +
                                 " m at the start of the next (more than 0.3 m apart)"});
        }
    }
}

void addLongLegHints(const Section& section, std::vector<SurveyHint>& hints) {
    std::vector<double> lengths;
    for (const Shot& shot : section.shots) {
        if (isLeg(shot)) lengths.push_back(shot.length);
    }
    if (lengths.size() < kLongLegMinLegs) return;
    const double median = medianOf(lengths);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        // Both bounds must hold: with a 2 m median a leg must exceed 12 m, not only 6 m; with a 5
        // m median both give 15 m.
        if (shot.length > kLongLegFactor * median && shot.length > median + kLongLegMargin) {
            hints.push_back({SurveyHint::Kind::LongLeg, k,
                             "this leg (" + fixedDecimal(shot.length, 2) +
                                 " m) is over 3 times the section's median leg (" +
                                 fixedDecimal(median, 2) + " m)"});
        }
    }
}

void addDepthChangeHint(const Section& section, std::vector<SurveyHint>& hints) {
    double fromPitches = 0.0;  // metres deeper
    double length = 0.0;
    bool anyPitch = false;
    const Shot* first = nullptr;
    const Shot* last = nullptr;
    for (const Shot& shot : section.shots) {
        if (!isLeg(shot)) continue;
        if (!first) first = &shot;
        last = &shot;
        // The mean of the in and out pitches in degrees: the tenths are summed, then divided by 2
        // and by 10.
        const double pitch = static_cast<double>(shot.pitchIn + shot.pitchOut) / 20.0;
        anyPitch = anyPitch || shot.pitchIn != 0 || shot.pitchOut != 0;
        // Pitches are positive upwards, so a 10 m leg at -30 degrees adds 10 × 0.5 = 5 m deeper.
        fromPitches -= shot.length * std::sin(pitch * std::numbers::pi / 180.0);
        length += shot.length;
    }
    if (!first || !anyPitch) return;
    const double fromGauge = last->depthOut - first->depthIn;
    // Example: 40 m of legs give 1 + 0.05 × 40 = 3 m.
    const double tolerance = kDepthChangeTolerance + kDepthChangeFraction * length;
    if (std::abs(fromGauge - fromPitches) > tolerance) {
        hints.push_back({SurveyHint::Kind::DepthChangeVsPitches, std::nullopt,
                         "the depth gauge says the section goes " + fixedDecimal(fromGauge, 2) +
                             " m deeper, its pitches say " + fixedDecimal(fromPitches, 2) +
                             " m (more than " + fixedDecimal(tolerance, 2) + " m apart)"});
    }
}

}  // namespace

std::vector<SurveyHint> surveyHints(const Section& section) {
    std::vector<SurveyHint> hints;
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        if (isLeg(section.shots[k])) addInOutHints(section, k, hints);
    }
    addLongLegHints(section, hints);
    // Every hint so far names a shot, so dereferencing shot is defined; the section hint, with no
    // shot, is added after sorting and so stays last. stable_sort keeps each shot's hints in the
    // order they were added.
    std::stable_sort(hints.begin(), hints.end(),
                     [](const SurveyHint& a, const SurveyHint& b) { return *a.shot < *b.shot; });
    addDepthChangeHint(section, hints);
    return hints;
}

}  // namespace quavin
