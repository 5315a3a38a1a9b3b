#include "joindepth.h"

#include <algorithm>

#include "caveexport.h"

namespace quavin::cave {

std::optional<double> measuredDepth(const Cave& cave, const StationRef& station) {
    const auto section =
        std::find_if(cave.sections.begin(), cave.sections.end(),
                     [&](const CaveSection& s) { return s.sectionId == station.sectionId; });
    if (section == cave.sections.end()) return std::nullopt;
    const auto stations = static_cast<int>(section->section.shots.size());
    if (station.station < 0 || station.station > stations) return std::nullopt;
    return stationDepth(section->section, station.station) + depthOffsetOf(cave, *section);
}

std::optional<JoinDepths> joinDepths(const Cave& cave, const Join& join) {
    const auto a = measuredDepth(cave, join.a);
    const auto b = measuredDepth(cave, join.b);
    if (!a || !b) return std::nullopt;
    return JoinDepths{*a, *b};
}

}  // namespace quavin::cave
