#include "surveyexport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace quavin {
namespace {

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string asciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string sanitizedSurveyName(std::string_view name) {
    if (name.empty()) return "S";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) out += isNameCharacter(c) ? c : '_';
    if (out.front() == '-') out.front() = '_';
    return out;
}

std::vector<std::string> surveyNames(const SectionList& list) {
    std::vector<std::string> names;
    names.reserve(list.sections.size());
    std::set<std::string> taken;  // lower case
    for (const Section& section : list.sections) {
        const std::string base = sanitizedSurveyName(section.name);
        std::string candidate = base;
        for (int counter = 2; taken.contains(asciiLower(candidate)); ++counter) {
            candidate = base + "-" + std::to_string(counter);
        }
        taken.insert(asciiLower(candidate));
        names.push_back(std::move(candidate));
    }
    return names;
}

bool isLeg(const Shot& shot) { return !(shot.typeShot == TypeShot::EOC && shot.length == 0.0); }

double firstStationDepth(const Section& section) {
    return section.shots.empty() ? 0.0 : section.shots.front().depthIn;
}

double compassDegrees(const Shot& shot) {
    int64_t tenths = shot.headingOut % 3600;
    if (tenths < 0) tenths += 3600;
    return static_cast<double>(tenths) / 10.0;
}

bool hasPassage(const Shot& shot) {
    return shot.left != 0.0 || shot.right != 0.0 || shot.up != 0.0 || shot.down != 0.0;
}

LocalDateTime shotTime(const Section& section, const Shot& shot) {
    const LocalDateTime& date = section.dateSurvey;
    return LocalDateTime::fromCalendar(date.year, date.month, date.day, static_cast<int>(shot.hour),
                                       static_cast<int>(shot.minute),
                                       static_cast<int>(shot.second));
}

bool hasTemperatureOrTime(const Shot& shot) {
    return shot.temperature != 0 || shot.hour != 0 || shot.minute != 0 || shot.second != 0;
}

std::string fixedDecimal(double value, int decimals) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = ec == std::errc{} ? std::string(buffer, end) : std::string("0");
    // A value that rounds to zero from below would read "-0.00".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string dateText(const LocalDateTime& date, char separator) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d", date.year, separator, date.month,
                  separator, date.day);
    return buffer;
}

std::string timeOfDayText(const LocalDateTime& time) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return buffer;
}

}  // namespace quavin
