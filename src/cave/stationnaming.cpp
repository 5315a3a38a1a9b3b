/*
 * Names stations, and finds them from typed names, by walking the cave's lists in order, with the
 * first match winning each time; StationDirectory gives the same answers from maps. It also counts
 * the stations a section's legs reach and derives one survey name per section through surveyNames.
 */
#include "stationnaming.h"

#include <charconv>

#include "asciitext.h"
#include "surveyexport.h"

namespace quavin::cave {

std::optional<std::string> stationName(const Cave& cave, const StationRef& station) {
    for (const StationName& named : cave.stationNames) {
        if (named.station == station) return named.name;
    }
    if (const CaveSection* section = findSection(cave, station.sectionId)) {
        return defaultStationName(section->surveyName, station.station);
    }
    return std::nullopt;
}

std::optional<StationRef> findStation(const Cave& cave, std::string_view name) {
    // Given names are compared lower-cased on both sides, so "Sump" and "SUMP" find the same
    // station.
    const std::string key = asciiLower(name);
    for (const StationName& named : cave.stationNames) {
        if (asciiLower(named.name) == key) return named.station;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(dot + 1);
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0) {
        return std::nullopt;
    }
    const std::string survey = asciiLower(name.substr(0, dot));
    for (const CaveSection& section : cave.sections) {
        if (asciiLower(section.surveyName) != survey) continue;
        // Only the first section with the survey name is tried: a station number beyond its shots
        // fails rather than moving on to a later section of the same name.
        if (number > static_cast<int>(section.section.shots.size())) return std::nullopt;
        return StationRef{section.sectionId, number};
    }
    return std::nullopt;
}

const CaveSection* findSection(const Cave& cave, int64_t sectionId) {
    for (const CaveSection& section : cave.sections) {
        if (section.sectionId == sectionId) return &section;
    }
    return nullptr;
}

int surveyedStations(const Section& section) {
    const auto& shots = section.shots;
    if (shots.empty()) return 0;
    // Example: 4 shots whose last is a leg reach stations 0 to 4, giving 5; if the last is not a
    // leg, the count is 4.
    const bool endMark = !isLeg(shots.back());
    return static_cast<int>(shots.size()) + (endMark ? 0 : 1);
}

std::vector<std::string> caveSurveyNames(const std::vector<CaveSection>& sections) {
    SectionList list;
    list.sections.reserve(sections.size());
    for (const CaveSection& section : sections) {
        // Each Section carries only its name, and the list keeps the sections' order, so the i-th
        // name returned belongs to the i-th cave section.
        Section named;
        named.name = section.section.name;
        list.sections.push_back(std::move(named));
    }
    return surveyNames(list);
}

}  // namespace quavin::cave
