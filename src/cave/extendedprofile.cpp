#include "extendedprofile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <utility>

#include "disjointsets.h"

namespace quavin::cave {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Each station's legs in two orders, laid out one station after another with
// one spare slot closing each station's run: the order the walk tries them,
// and grouped by section (each group in that order). A leg taken is deleted
// from all its slots; `next` skips deleted slots (path halving keeps every
// look-up near constant time however often a loop brings the walk back).
class LegSlots {
public:
    LegSlots(std::size_t stations, const std::vector<ResultLeg>& legs,
             const std::vector<std::size_t>& rank, bool bySection)
        : begin_(stations + 1, 0), slotOf_(2 * legs.size(), 0) {
        for (const ResultLeg& leg : legs) {
            ++begin_[leg.from + 1];
            ++begin_[leg.to + 1];
        }
        // One spare slot per station ends its run.
        for (std::size_t s = 0; s < stations; ++s) begin_[s + 1] += begin_[s] + 1;
        entries_.assign(begin_[stations], kNone);
        std::vector<std::size_t> fill(begin_.begin(), begin_.end() - 1);
        for (std::size_t l = 0; l < legs.size(); ++l) {
            entries_[fill[legs[l].from]++] = 2 * l;
            entries_[fill[legs[l].to]++] = 2 * l + 1;
        }
        for (std::size_t s = 0; s < stations; ++s) {
            const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(begin_[s]);
            const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(end(s));
            std::sort(first, last, [&](std::size_t a, std::size_t b) {
                const ResultLeg& la = legs[a / 2];
                const ResultLeg& lb = legs[b / 2];
                if (bySection && la.sectionId != lb.sectionId) return la.sectionId < lb.sectionId;
                return std::tie(rank[a / 2], a) < std::tie(rank[b / 2], b);
            });
        }
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (entries_[k] != kNone) slotOf_[entries_[k]] = k;
        }
        next_.resize(entries_.size());
        std::iota(next_.begin(), next_.end(), std::size_t{0});
    }

    std::size_t begin(std::size_t station) const { return begin_[station]; }
    // The spare slot after the station's legs.
    std::size_t end(std::size_t station) const { return begin_[station + 1] - 1; }
    std::size_t leg(std::size_t slot) const { return entries_[slot] / 2; }
    // The slots [first, stop) of the station's legs of one section (grouped slots only).
    std::pair<std::size_t, std::size_t> sectionRun(std::size_t station, int64_t section,
                                                   const std::vector<ResultLeg>& legs) const {
        const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(begin(station));
        const auto last = entries_.begin() + static_cast<std::ptrdiff_t>(end(station));
        const auto [from, to] = std::equal_range(first, last, section, Before{legs});
        return {static_cast<std::size_t>(from - entries_.begin()),
                static_cast<std::size_t>(to - entries_.begin())};
    }

    // The first slot at or after `slot` whose leg is not taken.
    std::size_t live(std::size_t slot) {
        while (next_[slot] != slot) {
            next_[slot] = next_[next_[slot]];
            slot = next_[slot];
        }
        return slot;
    }

    void take(std::size_t leg) {
        for (const std::size_t end : {2 * leg, 2 * leg + 1}) {
            const std::size_t slot = slotOf_[end];
            next_[slot] = slot + 1;
        }
    }

private:
    struct Before {
        const std::vector<ResultLeg>& legs;
        bool operator()(std::size_t end, int64_t section) const {
            return legs[end / 2].sectionId < section;
        }
        bool operator()(int64_t section, std::size_t end) const {
            return section < legs[end / 2].sectionId;
        }
    };

    std::vector<std::size_t> begin_;
    std::vector<std::size_t> entries_;  // 2 * leg + which end
    std::vector<std::size_t> slotOf_;
    std::vector<std::size_t> next_;
};

// Where the walk stands at a station: which of its legs it tries next.
struct Visit {
    std::size_t station = 0;
    double x = 0.0;
    bool ownSection = false;  // still trying the legs of the section it came by
    std::size_t slot = 0;  // in the section-grouped slots while ownSection, else in the tried order
    std::size_t sectionEnd = 0;
    int64_t section = 0;
};

void checkInput(const std::vector<ResultStation>& stations, const std::vector<ResultLeg>& legs) {
    for (const ResultLeg& leg : legs) {
        if (leg.from >= stations.size() || leg.to >= stations.size()) {
            throw ProfileError("No extended profile: a leg of section " +
                               std::to_string(leg.sectionId) + " names a station the cave lacks.");
        }
    }
    for (const ResultStation& s : stations) {
        const Position& p = s.position;
        if (!std::isfinite(p.east) || !std::isfinite(p.north) || !std::isfinite(p.up)) {
            throw ProfileError("No extended profile: station " + s.name +
                               " has no position (a number that is not finite).");
        }
    }
}

std::vector<std::size_t> legRanks(std::size_t legs, const std::vector<std::size_t>& tryOrder) {
    std::vector<std::size_t> rank(legs, kNone);
    for (std::size_t i = 0; i < tryOrder.size(); ++i) {
        if (tryOrder[i] < legs && rank[tryOrder[i]] == kNone) rank[tryOrder[i]] = i;
    }
    // Legs the order leaves out come after it, in their own order.
    for (std::size_t l = 0; l < legs; ++l) {
        if (rank[l] == kNone) rank[l] = tryOrder.size() + l;
    }
    return rank;
}

// extend's choice of start, best first: an entrance with legs, a dead end
// (one leg), any station with legs; the highest of them; then the first.
using StartKey = std::tuple<int, double, std::size_t>;

std::optional<StartKey> startKey(const ResultStation& s, std::size_t index, std::size_t legs) {
    if (legs == 0) return std::nullopt;
    const int kind = s.entrance ? 0 : legs == 1 ? 1 : 2;
    return StartKey{kind, -s.position.up, index};
}

// The parts of the cave joined by legs, in the order they are drawn: the one
// extend would start in first, then by their first station. Each with its start.
std::vector<std::size_t> partStarts(const std::vector<ResultStation>& stations,
                                    const std::vector<ResultLeg>& legs) {
    DisjointSets parts(stations.size());
    std::vector<std::size_t> degree(stations.size(), 0);
    for (const ResultLeg& leg : legs) {
        parts.unite(leg.from, leg.to);
        ++degree[leg.from];
        ++degree[leg.to];
    }
    std::vector<std::optional<StartKey>> best(stations.size());
    std::vector<std::size_t> order;  // part roots by first station
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const auto key = startKey(stations[s], s, degree[s]);
        if (!key) continue;
        const std::size_t root = parts.find(s);
        if (!best[root]) order.push_back(root);
        if (!best[root] || *key < *best[root]) best[root] = key;
    }
    std::vector<std::size_t> starts;
    for (const std::size_t root : order) starts.push_back(std::get<2>(*best[root]));
    const auto first = std::min_element(starts.begin(), starts.end(), [&](auto a, auto b) {
        return *best[parts.find(a)] < *best[parts.find(b)];
    });
    if (first != starts.end()) std::rotate(starts.begin(), first, first + 1);
    return starts;
}

double horizontal(const Position& a, const Position& b) {
    return std::hypot(b.east - a.east, b.north - a.north);
}

}  // namespace

ExtendedProfile extendedProfile(const std::vector<ResultStation>& stations,
                                const std::vector<ResultLeg>& legs,
                                const std::vector<std::size_t>& tryOrder) {
    checkInput(stations, legs);
    const std::vector<std::size_t> rank = legRanks(legs.size(), tryOrder);
    LegSlots tried(stations.size(), legs, rank, false);
    LegSlots bySection(stations.size(), legs, rank, true);

    ExtendedProfile profile;
    profile.legs.resize(legs.size());
    profile.stationX.assign(stations.size(), 0.0);
    std::vector<bool> drawn(stations.size(), false);
    std::vector<Visit> walk;
    double partStart = 0.0, farthest = 0.0;

    const auto arrive = [&](std::size_t station, double x, std::optional<int64_t> section) {
        if (!drawn[station]) profile.stationX[station] = x;
        drawn[station] = true;
        farthest = std::max(farthest, x);
        Visit visit{station, x, section.has_value(), 0, 0, section.value_or(0)};
        if (section) {
            // The run of the section's legs among the station's, grouped by section.
            const auto [first, stop] = bySection.sectionRun(station, *section, legs);
            visit.slot = first;
            visit.sectionEnd = stop;
        } else {
            visit.slot = tried.begin(station);
        }
        walk.push_back(visit);
    };

    for (const std::size_t start : partStarts(stations, legs)) {
        if (profile.parts > 0) partStart = farthest + kProfilePartGap;
        ++profile.parts;
        arrive(start, partStart, std::nullopt);
        while (!walk.empty()) {
            Visit& here = walk.back();
            std::size_t leg = kNone;
            if (here.ownSection) {
                const std::size_t slot = bySection.live(here.slot);
                if (slot < here.sectionEnd) {
                    leg = bySection.leg(slot);
                    here.slot = slot + 1;
                } else {
                    here.ownSection = false;
                    here.slot = tried.begin(here.station);
                    continue;
                }
            } else {
                const std::size_t slot = tried.live(here.slot);
                if (slot < tried.end(here.station)) {
                    leg = tried.leg(slot);
                    here.slot = slot + 1;
                }
            }
            if (leg == kNone) {
                walk.pop_back();
                continue;
            }
            tried.take(leg);
            bySection.take(leg);
            const ResultLeg& l = legs[leg];
            // As extend: a leg that ends here is walked backwards.
            const bool backwards = l.to == here.station;
            const std::size_t there = backwards ? l.from : l.to;
            const double x =
                here.x + horizontal(stations[here.station].position, stations[there].position);
            profile.legs[leg] = backwards ? ProfileEnds{x, here.x} : ProfileEnds{here.x, x};
            if (drawn[there]) ++profile.breaks;
            arrive(there, x, l.sectionId);  // invalidates `here`
        }
    }
    return profile;
}

void placeExtendedProfile(CaveResult& result) {
    const ExtendedProfile profile = extendedProfile(result.stations, result.legs);
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        result.stations[i].profileX = profile.stationX[i];
    }
    for (std::size_t l = 0; l < result.legs.size(); ++l) {
        result.legs[l].profile = profile.legs[l];
    }
}

std::optional<std::string> implausibleProfile(const CaveResult& result) {
    // Survex writes centimetres: a run between two rounded ends, from rounded
    // positions, is within about 2 cm of the horizontal length.
    constexpr double kTolerance = 0.03;
    for (const ResultStation& s : result.stations) {
        if (!std::isfinite(s.profileX)) {
            return "station " + s.name + " is at a number that is not finite along the profile";
        }
    }
    for (const ResultLeg& leg : result.legs) {
        if (leg.from >= result.stations.size() || leg.to >= result.stations.size()) {
            return std::string("a leg names a station the cave lacks");
        }
        const ResultStation& a = result.stations[leg.from];
        const ResultStation& b = result.stations[leg.to];
        const std::string name = a.name + " - " + b.name;
        if (!leg.profile) return "leg " + name + " is not drawn";
        const ProfileEnds ends = *leg.profile;
        if (!std::isfinite(ends.from) || !std::isfinite(ends.to)) {
            return "leg " + name + " is at a number that is not finite";
        }
        const double plan = horizontal(a.position, b.position);
        const double run = std::abs(ends.to - ends.from);
        if (!(std::abs(run - plan) <= kTolerance + 1e-6 * plan)) {
            return "leg " + name + " runs " + std::to_string(run) + " m along it for " +
                   std::to_string(plan) + " m in plan";
        }
    }
    return std::nullopt;
}

}  // namespace quavin::cave
