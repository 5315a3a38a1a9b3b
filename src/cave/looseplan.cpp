/*
 * Builds the plan positions the drawing uses. Each station starts where it was placed, and is
 * marked loose only when every section it belongs to is unconnected. Loose sections are grouped by
 * the cave's connectivity. Each group's stations are then shifted so the groups sit side by side
 * east of the tied cave's bounding box, tops level with its top. Groups are formed first, then
 * their boxes, then shifts and labels.
 */
#include "looseplan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "caveconnectivity.h"

namespace quavin::cave {
namespace {

// Plan bounding box of the points added so far; `any` stays false until the first finite point.
struct Box {
    double minEast = 0.0, maxEast = 0.0, minNorth = 0.0, maxNorth = 0.0;
    bool any = false;

    void add(const Position& p) {
        // Skipping non-finite east or north keeps a NaN from spreading into the min and max.
        if (!std::isfinite(p.east) || !std::isfinite(p.north)) return;
        if (!any) {
            *this = {p.east, p.east, p.north, p.north, true};
            return;
        }
        minEast = std::min(minEast, p.east);
        maxEast = std::max(maxEast, p.east);
        minNorth = std::min(minNorth, p.north);
        maxNorth = std::max(maxNorth, p.north);
    }
};

}  // namespace

LoosePlan loosePlan(const Cave& cave, const CaveResult& result) {
    LoosePlan plan;
    const std::size_t n = result.stations.size();
    plan.positions.reserve(n);
    for (const ResultStation& s : result.stations) plan.positions.push_back(s.position);
    plan.loose.assign(n, false);
    // Nothing unconnected: every position stays as placed, no station is loose and there are no
    // groups.
    if (result.unconnectedSections.empty()) return plan;

    // Loose sections joined to each other stay together: one group per set of
    // joined sections, in the order of its first section.
    const std::unordered_set<int64_t> loose(result.unconnectedSections.begin(),
                                            result.unconnectedSections.end());
    const Connectivity links = connectivity(cave);
    std::unordered_map<int64_t, std::size_t> groupOfSection;
    std::map<std::size_t, std::size_t> groupOfLink;  // connectivity group -> index in plan.groups
    // A section already grouped is skipped. Given a link, the first section of that connectivity
    // group opens the plan group and later ones find it, because emplace keeps the existing entry.
    // Example: A and B share link 2; A opens group 0 (2 -> 0); for B, emplace fails and index
    // becomes 0, so no group is added.
    auto addSection = [&](int64_t id, std::optional<std::size_t> link) {
        if (groupOfSection.contains(id)) return;
        std::size_t index = plan.groups.size();
        if (link) {
            const auto [at, added] = groupOfLink.emplace(*link, index);
            index = at->second;
        }
        if (index == plan.groups.size()) plan.groups.emplace_back();
        plan.groups[index].sections.push_back(id);
        groupOfSection.emplace(id, index);
    };
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const int64_t id = cave.sections[i].sectionId;
        if (loose.contains(id)) {
            // A section beyond the connectivity table gets a group of its own.
            addSection(id, i < links.group.size() ? std::optional(links.group[i]) : std::nullopt);
        }
    }
    // Unconnected ids not found among the cave's sections each get their own group, after those in
    // cave order.
    for (const int64_t id : result.unconnectedSections) addSection(id, std::nullopt);

    // A station is loose when every section it belongs to is.
    std::vector<std::optional<std::size_t>> groupOf(n);
    Box tied;
    std::vector<Box> boxes(plan.groups.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ResultStation& s = result.stations[i];
        std::optional<std::size_t> group;
        // A station with no refs is never loose.
        bool allLoose = !s.refs.empty();
        for (const StationRef& ref : s.refs) {
            const auto at = groupOfSection.find(ref.sectionId);
            allLoose = allLoose && at != groupOfSection.end();
            if (at != groupOfSection.end() && !group) group = at->second;
        }
        if (allLoose) {
            groupOf[i] = group;
            plan.loose[i] = true;
            // `group` is set here, since every ref was found and there is at least one.
            boxes[*group].add(s.position);
        } else {
            tied.add(s.position);
        }
    }

    // Side by side east of the tied cave, tops level with its top.
    double east = tied.any ? tied.maxEast + kLooseGap : 0.0;
    const double top = tied.any ? tied.maxNorth : 0.0;
    std::vector<Position> shift(plan.groups.size());
    std::unordered_map<int64_t, const CaveSection*> sectionOf;
    for (const CaveSection& s : cave.sections) sectionOf.emplace(s.sectionId, &s);
    for (std::size_t g = 0; g < plan.groups.size(); ++g) {
        const Box& box = boxes[g];
        // Example: tied maxEast 50 puts east at 60; a box from -5 to 15 is shifted 65, and the
        // next group starts at 60 + 20 + 10 = 90.
        if (box.any) shift[g] = {east - box.minEast, top - box.maxNorth, 0.0};
        LoosePlanGroup& group = plan.groups[g];
        group.labelEast = east;
        group.labelNorth = top;
        group.label = "not connected:";
        for (std::size_t k = 0; k < group.sections.size(); ++k) {
            const auto section = sectionOf.find(group.sections[k]);
            group.label +=
                (k == 0 ? " " : ", ") + (section != sectionOf.end()
                                             ? section->second->surveyName
                                             : "section " + std::to_string(group.sections[k]));
        }
        // A group with no finite position takes no width, so the next group shares its label
        // point.
        if (box.any) east += box.maxEast - box.minEast + kLooseGap;
    }
    // Only east and north move; up is kept.
    for (std::size_t i = 0; i < n; ++i) {
        if (!groupOf[i]) continue;
        plan.positions[i].east += shift[*groupOf[i]].east;
        plan.positions[i].north += shift[*groupOf[i]].north;
    }
    return plan;
}

}  // namespace quavin::cave
