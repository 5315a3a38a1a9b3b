#include "caveconnectivity.h"

#include "stationdepth.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "disjointsets.h"
#include "stationnaming.h"
#include "surveyexport.h"

namespace quavin::cave {
namespace {

constexpr double kSuggestDepth = 0.5;     // metres
constexpr double kSuggestMinutes = 30.0;  // minutes

// Minutes since 1970-01-01 of a local calendar time (days from the civil date).
double minutesOf(const LocalDateTime& t) {
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (t.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = static_cast<double>(era) * 146097.0 + doe - 719468.0;
    return days * 1440.0 + t.hour * 60.0 + t.minute + t.second / 60.0;
}

struct SectionEnds {
    int lastStation = 0;
    double startMinutes = 0.0;
    double endMinutes = 0.0;
};

// The start is the section's date; the end the time of its last leg when the
// instrument recorded shot times, else the start.
SectionEnds endsOf(const Section& section) {
    SectionEnds ends;
    ends.lastStation = std::max(0, surveyedStations(section) - 1);
    ends.startMinutes = minutesOf(section.dateSurvey);
    ends.endMinutes = ends.startMinutes;
    for (auto shot = section.shots.rbegin(); shot != section.shots.rend(); ++shot) {
        if (!isLeg(*shot)) continue;
        if (hasTemperatureOrTime(*shot)) ends.endMinutes = minutesOf(shotTime(section, *shot));
        break;
    }
    return ends;
}

bool joined(const Cave& cave, const StationRef& a, const StationRef& b) {
    return std::any_of(cave.joins.begin(), cave.joins.end(), [&](const Join& join) {
        return (join.a == a && join.b == b) || (join.a == b && join.b == a);
    });
}

}  // namespace

Connectivity connectivity(const Cave& cave) {
    const std::size_t n = cave.sections.size();
    std::unordered_map<int64_t, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) index.emplace(cave.sections[i].sectionId, i);
    DisjointSets sets(n);
    for (const Join& join : cave.joins) {
        const auto a = index.find(join.a.sectionId);
        const auto b = index.find(join.b.sectionId);
        if (a != index.end() && b != index.end()) sets.unite(a->second, b->second);
    }

    Connectivity out;
    std::unordered_map<std::size_t, std::size_t> groupOfRoot;
    out.group.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [at, added] = groupOfRoot.emplace(sets.find(i), groupOfRoot.size());
        out.group[i] = at->second;
    }
    out.anchored.assign(groupOfRoot.size(), false);
    for (const FixedPoint& point : cave.fixedPoints) {
        const auto at = index.find(point.station.sectionId);
        if (at == index.end()) continue;
        out.anchored[out.group[at->second]] = true;
        out.hasFixedPoint = true;
    }
    if (!out.hasFixedPoint && n > 0) out.anchored[out.group[0]] = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!out.anchored[out.group[i]]) out.unconnected.push_back(cave.sections[i].sectionId);
    }
    return out;
}

std::vector<SuggestedJoin> suggestedJoins(const Cave& cave) {
    std::vector<SectionEnds> ends;
    ends.reserve(cave.sections.size());
    for (const CaveSection& section : cave.sections) ends.push_back(endsOf(section.section));

    std::vector<SuggestedJoin> suggestions;
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const CaveSection& earlier = cave.sections[i];
        if (earlier.section.shots.empty()) continue;
        for (std::size_t j = 0; j < cave.sections.size(); ++j) {
            const CaveSection& later = cave.sections[j];
            if (i == j || later.tripId != earlier.tripId || later.section.shots.empty()) continue;
            const double minutes = ends[j].startMinutes - ends[i].endMinutes;
            // The later section starts after the earlier one began, near its end.
            if (ends[j].startMinutes < ends[i].startMinutes) continue;
            if (ends[j].startMinutes == ends[i].startMinutes && j < i) continue;
            if (std::abs(minutes) > kSuggestMinutes) continue;
            const StationRef from{earlier.sectionId, ends[i].lastStation};
            const StationRef to{later.sectionId, 0};
            // One trip: the same depth offset on both sides.
            const double depth = std::abs(gaugeReading(later.section, 0) -
                                          gaugeReading(earlier.section, ends[i].lastStation));
            if (depth > kSuggestDepth || joined(cave, from, to)) continue;
            suggestions.push_back({from, to, depth, minutes});
        }
    }
    std::sort(suggestions.begin(), suggestions.end(), [](const auto& a, const auto& b) {
        return std::abs(a.minutes) < std::abs(b.minutes);
    });
    return suggestions;
}

}  // namespace quavin::cave
