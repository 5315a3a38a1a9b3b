#include "samplesurvey.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "transferencoder.h"

namespace quavin {
namespace {

// std distributions differ between standard libraries; the engine does not.
class Dice {
public:
    explicit Dice(uint32_t seed) : engine_(seed) {}
    // Uniform in [low, high].
    int between(int low, int high) {
        return low + static_cast<int>(engine_() % static_cast<uint32_t>(high - low + 1));
    }
    bool oneIn(int n) { return between(1, n) == 1; }

private:
    std::mt19937 engine_;
};

double centimetres(int cm) {
    return cm / 100.0;
}

std::string sectionName(int index) {
    // One series letter per 99 sections: P01..P99, then Q01...
    const char letter = static_cast<char>('A' + (15 + index / 99) % 26);
    const int number = index % 99 + 1;
    return {letter, static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
}

LocalDateTime sectionDate(Dice& dice) {
    LocalDateTime date;
    date.year = dice.between(2023, 2024);
    date.month = dice.between(1, 12);
    date.day = dice.between(1, 28);
    date.hour = dice.between(8, 19);  // clear of the night-time daylight-saving switches
    date.minute = dice.between(0, 59);
    return date;
}

struct Walk {
    int heading = 0;  // tenths of a degree
    int depthCm = 0;  // positive downwards
    int clockSeconds = 0;
};

Shot nextShot(Dice& dice, Walk& walk, TypeShot type) {
    Shot shot;
    shot.typeShot = type;
    const int lengthCm = dice.between(50, 1500);
    walk.heading = (walk.heading + dice.between(-250, 250) + 3600) % 3600;
    // Depth changes gently: at most a third of the leg, never more than the leg.
    const int depthStep = dice.between(-lengthCm / 3, lengthCm / 3);
    const int depthInCm = walk.depthCm;
    walk.depthCm += depthStep;
    shot.length = centimetres(lengthCm);
    shot.headingIn = walk.heading;
    shot.headingOut = (walk.heading + dice.between(-15, 15) + 3600) % 3600;
    shot.depthIn = centimetres(depthInCm);
    shot.depthOut = centimetres(walk.depthCm);
    const double pitch = std::asin(static_cast<double>(-depthStep) / lengthCm);
    shot.pitchIn = std::lround(pitch * 1800.0 / std::numbers::pi);
    shot.pitchOut = shot.pitchIn + dice.between(-5, 5);
    if (dice.oneIn(3)) {
        shot.left = centimetres(dice.between(20, 500));
        shot.right = centimetres(dice.between(20, 500));
        shot.up = centimetres(dice.between(20, 800));
        shot.down = centimetres(dice.between(0, 300));
    }
    shot.temperature = dice.between(100, 150);
    walk.clockSeconds += dice.between(30, 150);
    shot.hour = walk.clockSeconds / 3600 % 24;
    shot.minute = walk.clockSeconds / 60 % 60;
    shot.second = walk.clockSeconds % 60;
    shot.marker = dice.oneIn(12) ? dice.between(1, 5) : 0;
    return shot;
}

// A survey this long (the demo's) holds one dive surveyed in kDiveSections
// sections from kDiveFirst on: each section after the first starts a few
// minutes after the one before ended, on the same day, at the depth where it
// ended, as a diver surveys one line in several sections. Made from the
// sections already drawn, so that every other section stays as it was.
constexpr int kDiveSurveySections = 60;
constexpr int kDiveFirst = 10;
constexpr int kDiveSections = 3;
constexpr int kDiveBreakSeconds = 4 * 60;

int secondsOfDay(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

int wholeCentimetres(double metres) {
    return static_cast<int>(std::lround(metres * 100.0));
}

void makeOneDive(std::vector<Section>& sections) {
    for (int k = kDiveFirst + 1; k < kDiveFirst + kDiveSections; ++k) {
        const Section& before = sections[static_cast<std::size_t>(k - 1)];
        Section& next = sections[static_cast<std::size_t>(k)];
        const Shot& end = before.shots.back();
        // To the minute, as the instrument dates a section.
        const int start =
            (secondsOfDay(end.hour, end.minute, end.second) + kDiveBreakSeconds) / 60 * 60;
        const int shift = start - secondsOfDay(next.dateSurvey.hour, next.dateSurvey.minute,
                                               next.dateSurvey.second);
        const int depthShiftCm =
            wholeCentimetres(end.depthOut) - wholeCentimetres(next.shots.front().depthIn);
        for (Shot& shot : next.shots) {
            const int clock = (secondsOfDay(shot.hour, shot.minute, shot.second) + shift) % 86400;
            shot.hour = clock / 3600;
            shot.minute = clock / 60 % 60;
            shot.second = clock % 60;
            shot.depthIn = centimetres(wholeCentimetres(shot.depthIn) + depthShiftCm);
            shot.depthOut = centimetres(wholeCentimetres(shot.depthOut) + depthShiftCm);
        }
        LocalDateTime date = before.dateSurvey;
        date.hour = start / 3600;
        date.minute = start / 60 % 60;
        date.second = 0;
        next.dateSurvey = date;
    }
}

}  // namespace

std::vector<Section> sampleSurvey(int sectionCount, int shotsPerSection, uint32_t seed) {
    Dice dice(seed);
    const int shotCount = std::max(shotsPerSection, 2);
    std::vector<Section> sections;
    sections.reserve(static_cast<std::size_t>(std::max(sectionCount, 0)));
    for (int i = 0; i < sectionCount; ++i) {
        const LocalDateTime date = sectionDate(dice);
        Walk walk{.heading = dice.between(0, 3599),
                  .depthCm = dice.between(0, 3000),
                  .clockSeconds = date.hour * 3600 + date.minute * 60};
        std::vector<Shot> shots;
        shots.reserve(static_cast<std::size_t>(shotCount));
        for (int s = 0; s < shotCount; ++s) {
            shots.push_back(
                nextShot(dice, walk, s + 1 == shotCount ? TypeShot::EOC : TypeShot::STD));
        }
        sections.push_back(Section{
            .direction = dice.oneIn(4) ? SurveyDirection::SURVEY_OUT : SurveyDirection::SURVEY_IN,
            .shots = std::move(shots),
            .name = sectionName(i),
            .dateSurvey = date});
    }
    if (sectionCount >= kDiveSurveySections) makeOneDive(sections);
    return sections;
}

std::vector<uint8_t> sampleTransferBuffer(int sectionCount, int shotsPerSection, uint32_t seed) {
    return encodeSections(sampleSurvey(sectionCount, shotsPerSection, seed), 5);
}

}  // namespace quavin
