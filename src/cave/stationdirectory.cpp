/*
 * Builds hash maps from the cave once, keyed by lower-cased given name, lower-cased survey name,
 * section id and station. The lookups that stationnaming.cpp does by walking the cave then become
 * single map finds with the same answers. The maps hold pointers into cave.sections, and the class
 * keeps a reference to the cave, so the cave must stay alive with its sections unchanged while the
 * directory is used.
 */
#include "stationdirectory.h"

#include <charconv>

#include "asciitext.h"
#include "caveexport.h"

namespace quavin::cave {

StationDirectory::StationDirectory(const Cave& cave) : cave_(cave) {
    // The first of two equal names wins, as the searches that look in order find it.
    for (const StationName& named : cave.stationNames) {
        // emplace leaves an existing key alone, which keeps the first station for a name and the
        // first name for a station, as the linear scans do.
        byGivenName_.emplace(asciiLower(named.name), named.station);
        givenNames_.emplace(named.station, named.name);
    }
    for (const CaveSection& section : cave.sections) {
        bySurveyName_.emplace(asciiLower(section.surveyName), &section);
        byId_.emplace(section.sectionId, &section);
    }
}

std::optional<StationRef> StationDirectory::find(std::string_view name) const {
    if (const auto given = byGivenName_.find(asciiLower(name)); given != byGivenName_.end()) {
        return given->second;
    }
    // The survey name may itself contain dots: "a.b.3" splits at the last one into survey "a.b"
    // and station 3.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(dot + 1);
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must fill the rest of the name, so "Main." and "Main.3x" fail; "Main.-1" parses
    // but is refused as negative.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0) {
        return std::nullopt;
    }
    const auto survey = bySurveyName_.find(asciiLower(name.substr(0, dot)));
    if (survey == bySurveyName_.end()) return std::nullopt;
    const CaveSection& section = *survey->second;
    // Station n equal to the shot count is the end station and is allowed.
    if (number > static_cast<int>(section.section.shots.size())) return std::nullopt;
    return StationRef{section.sectionId, number};
}

std::optional<std::string> StationDirectory::name(const StationRef& station) const {
    if (const auto given = givenNames_.find(station); given != givenNames_.end()) {
        return given->second;
    }
    if (const CaveSection* found = section(station.sectionId)) {
        return defaultStationName(found->surveyName, station.station);
    }
    return std::nullopt;
}

const CaveSection* StationDirectory::section(int64_t sectionId) const {
    const auto found = byId_.find(sectionId);
    return found == byId_.end() ? nullptr : found->second;
}

std::optional<double> StationDirectory::measuredDepth(const StationRef& station) const {
    const CaveSection* found = section(station.sectionId);
    if (!found) return std::nullopt;
    const auto stations = static_cast<int>(found->section.shots.size());
    if (station.station < 0 || station.station > stations) return std::nullopt;
    return stationDepth(found->section, station.station) + depthOffsetOf(cave_, *found);
}

}  // namespace quavin::cave
