#include "caveconnectivity.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "cavemodel.h"
#include "disjointsets.h"
#include "instrumentaccuracy.h"
#include "ownprojection.h"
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

// The depth of station n: the depth in of shot n, or the depth out of the shot before.
double stationDepth(const Section& section, int station) {
    const auto& shots = section.shots;
    if (station < static_cast<int>(shots.size())) return shots[station].depthIn;
    return shots.empty() ? 0.0 : shots.back().depthOut;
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

// Where the survey puts each station relative to the others of its part of
// the cave: the legs' measured vectors summed along a spanning tree from the
// part's first station, and the variance (m^2, all three directions) the
// instrument's accuracy gives that sum. Two stations of one part are then
// apart by the difference of their places, known to within the sum of their
// variances (the tree path between them holds no more legs than both
// paths from the root).
struct SurveyedPlaces {
    std::vector<std::size_t> part;  // per model station
    std::vector<Position> place;
    std::vector<double> variance;
};

double legVariance(const Position& v, const InstrumentAccuracy& accuracy) {
    const double plan = std::hypot(v.east, v.north);
    const double compass = accuracy.compassDegrees * 3.14159265358979323846 / 180.0;
    return accuracy.tape * accuracy.tape + plan * plan * compass * compass +
           2.0 * accuracy.depth * accuracy.depth;
}

SurveyedPlaces surveyedPlaces(const Cave& cave, const CaveModel& model) {
    const std::vector<ResultLeg>& legs = model.result.legs;
    const std::vector<Position> measured = measuredLegs(cave, model);
    const std::size_t n = model.result.stations.size();
    std::vector<std::vector<std::pair<std::size_t, bool>>> around(n);  // leg, forwards
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (legs[i].from >= n || legs[i].to >= n) continue;
        around[legs[i].from].push_back({i, true});
        around[legs[i].to].push_back({i, false});
    }
    SurveyedPlaces out;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    out.part.assign(n, kNone);
    out.place.assign(n, Position{});
    out.variance.assign(n, 0.0);
    std::vector<std::size_t> queue;
    for (std::size_t root = 0; root < n; ++root) {
        if (out.part[root] != kNone) continue;
        out.part[root] = root;
        queue.assign(1, root);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t at = queue[head];
            for (const auto& [leg, forwards] : around[at]) {
                const std::size_t next = forwards ? legs[leg].to : legs[leg].from;
                if (out.part[next] != kNone) continue;
                const Position& v = measured[leg];
                const double sign = forwards ? 1.0 : -1.0;
                const Position& p = out.place[at];
                out.part[next] = root;
                out.place[next] = {p.east + sign * v.east, p.north + sign * v.north,
                                   p.up + sign * v.up};
                out.variance[next] = out.variance[at] + legVariance(v, kInstrumentAccuracy);
                queue.push_back(next);
            }
        }
    }
    return out;
}

// Whether the survey already ties the two stations together too far apart
// for the instrument to have erred so much: more than kBadLoopSigmas of what
// it explains over the legs between them.
bool fartherThanTheSurveyAllows(const SurveyedPlaces& places, std::size_t a, std::size_t b) {
    if (places.part[a] != places.part[b]) return false;
    const Position& p = places.place[a];
    const Position& q = places.place[b];
    const double apart = std::hypot(q.east - p.east, q.north - p.north, q.up - p.up);
    const double sigma = std::sqrt(places.variance[a] + places.variance[b]);
    return apart > kBadLoopSigmas * sigma;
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
    // Built only for a cave with a candidate: most suggestions are asked of caves without.
    std::optional<CaveModel> model;
    std::optional<SurveyedPlaces> places;
    const auto stationIndex = [&](std::size_t section, int station) -> std::optional<std::size_t> {
        if (!model) {
            model = caveModel(cave);
            places = surveyedPlaces(cave, *model);
        }
        if (section >= model->stationOf.size()) return std::nullopt;
        const std::vector<std::size_t>& stations = model->stationOf[section];
        if (station < 0 || static_cast<std::size_t>(station) >= stations.size())
            return std::nullopt;
        return stations[static_cast<std::size_t>(station)];
    };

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
            const double depth = std::abs(stationDepth(later.section, 0) -
                                          stationDepth(earlier.section, ends[i].lastStation));
            if (depth > kSuggestDepth) continue;
            const auto a = stationIndex(i, ends[i].lastStation);
            const auto b = stationIndex(j, 0);
            // Already one point, through this join or others; or tied by
            // the survey too far apart to be the same place.
            if (a && b && (*a == *b || fartherThanTheSurveyAllows(*places, *a, *b))) continue;
            suggestions.push_back({from, to, depth, minutes});
        }
    }
    std::sort(suggestions.begin(), suggestions.end(), [](const auto& a, const auto& b) {
        return std::abs(a.minutes) < std::abs(b.minutes);
    });
    return suggestions;
}

}  // namespace quavin::cave
