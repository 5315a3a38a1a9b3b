/*
 * Builds the skeleton that both placements fill in. Every surveyed station of every section gets a
 * flat number, joins merge those numbers in disjoint sets, and each set becomes one ResultStation,
 * created when its first member is met in section order. Names, legs and fixed-point flags are
 * then attached to the merged stations. byProjectName and stationOf let later code find a station
 * by its project name or by section and station number.
 */
#include "cavemodel.h"

#include <numeric>

#include "disjointsets.h"
#include "stationnaming.h"
#include "surveyexport.h"

namespace quavin::cave {

// Joins merge stations: disjoint sets over every station of every section.
CaveModel caveModel(const Cave& cave) {
    CaveModel model;
    // Every section station gets a flat number first.
    std::vector<std::size_t> first(cave.sections.size());
    // Section id to its place in cave.sections; with a duplicate id, emplace keeps the first
    // section.
    std::unordered_map<int64_t, std::size_t> sectionIndex;
    std::size_t count = 0;
    // Flat numbers run section after section: sections of 4 and 3 stations start at 0 and 4, and
    // count ends at 7.
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        first[i] = count;
        count += static_cast<std::size_t>(surveyedStations(cave.sections[i].section));
        sectionIndex.emplace(cave.sections[i].sectionId, i);
    }
    // A ref naming an unknown section or a station outside 0..stations-1 gives nullopt, so a join,
    // name or fixed point that names one is skipped.
    auto flat = [&](const StationRef& ref) -> std::optional<std::size_t> {
        const auto at = sectionIndex.find(ref.sectionId);
        if (at == sectionIndex.end()) return std::nullopt;
        const int stations = surveyedStations(cave.sections[at->second].section);
        if (ref.station < 0 || ref.station >= stations) return std::nullopt;
        return first[at->second] + static_cast<std::size_t>(ref.station);
    };
    DisjointSets sets(count);
    for (const Join& join : cave.joins) {
        const auto a = flat(join.a);
        const auto b = flat(join.b);
        if (a && b) sets.unite(*a, *b);
    }

    std::unordered_map<std::size_t, std::string> givenName;
    for (const StationName& named : cave.stationNames) {
        if (const auto at = flat(named.station)) givenName.emplace(*at, named.name);
    }
    // Indexed by set root; SIZE_MAX marks a set that has no station yet.
    std::vector<std::size_t> stationOfRoot(count, SIZE_MAX);
    auto& stations = model.result.stations;
    stations.reserve(count);
    model.byProjectName.reserve(count);
    model.stationOf.resize(cave.sections.size());
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const CaveSection& section = cave.sections[i];
        const int n = surveyedStations(section.section);
        model.stationOf[i].resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const std::size_t id = first[i] + static_cast<std::size_t>(k);
            // All members of a joined set share this slot, so only the first member creates the
            // station and later members add their refs to it.
            std::size_t& index = stationOfRoot[sets.find(id)];
            if (index == SIZE_MAX) {
                index = stations.size();
                stations.emplace_back();
            }
            ResultStation& station = stations[index];
            const std::string projectName = defaultStationName(section.surveyName, k);
            station.refs.push_back({section.sectionId, k});
            // A given name replaces any default set by an earlier member. If two members have
            // given names, the later one in section order wins.
            if (const auto given = givenName.find(id); given != givenName.end()) {
                station.name = given->second;
            } else if (station.name.empty()) {
                station.name = projectName;
            }
            // With a duplicate project name, emplace keeps the first station.
            model.byProjectName.emplace(projectName, index);
            model.stationOf[i][static_cast<std::size_t>(k)] = index;
        }
        for (std::size_t k = 0; k < section.section.shots.size(); ++k) {
            // Only a closing end mark is no leg, so a leg's to-station is always surveyed.
            if (!isLeg(section.section.shots[k]) || k + 1 >= model.stationOf[i].size()) continue;
            model.result.legs.push_back({model.stationOf[i][k], model.stationOf[i][k + 1],
                                         section.sectionId, static_cast<int>(k)});
        }
    }
    for (const FixedPoint& point : cave.fixedPoints) {
        const auto at = flat(point.station);
        if (!at) continue;
        // Every flat number was given a station in the loop above, so this index is never
        // SIZE_MAX.
        ResultStation& station = stations[stationOfRoot[sets.find(*at)]];
        station.fixed = true;
        // Once any fixed point other than a water surface lands on the station, it stays an
        // entrance.
        station.entrance = station.entrance || point.kind != FixedPoint::Kind::WaterSurface;
    }
    return model;
}

}  // namespace quavin::cave
