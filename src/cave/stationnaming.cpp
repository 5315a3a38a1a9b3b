#include "stationnaming.h"

#include "surveyexport.h"

namespace quavin::cave {

std::optional<std::string> stationName(const Cave& cave, const StationRef& station) {
    for (const StationName& named : cave.stationNames) {
        if (named.station == station) return named.name;
    }
    for (const CaveSection& section : cave.sections) {
        if (section.sectionId == station.sectionId) {
            return defaultStationName(section.surveyName, station.station);
        }
    }
    return std::nullopt;
}

std::vector<std::string> caveSurveyNames(const std::vector<CaveSection>& sections) {
    SectionList list;
    list.sections.reserve(sections.size());
    for (const CaveSection& section : sections) {
        Section named;
        named.name = section.section.name;
        list.sections.push_back(std::move(named));
    }
    return surveyNames(list);
}

}  // namespace quavin::cave
