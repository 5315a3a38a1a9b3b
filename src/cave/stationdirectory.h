// A cave's stations found by name, and named, in constant time: what a
// command handling thousands of stations at once (`join --from`) uses instead
// of findStation, stationName and measuredDepth, which look through the whole
// cave each time. Gives exactly what they give. Holds a reference to the cave:
// the cave outlives it, unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cave.h"

namespace quavin::cave {

class StationDirectory {
public:
    explicit StationDirectory(const Cave& cave);

    // As findStation: a given name, else "SURVEY.N" (letters in any case).
    std::optional<StationRef> find(std::string_view name) const;
    // As stationName: its given name, else "SURVEY.N"; nothing outside the cave.
    std::optional<std::string> name(const StationRef& station) const;
    // As measuredDepth (joindepth.h).
    std::optional<double> measuredDepth(const StationRef& station) const;
    const CaveSection* section(int64_t sectionId) const;

private:
    struct RefHash {
        std::size_t operator()(const StationRef& r) const {
            return std::hash<int64_t>()(r.sectionId) * 31 + std::hash<int>()(r.station);
        }
    };
    const Cave& cave_;
    std::unordered_map<std::string, StationRef> byGivenName_;           // lower case
    std::unordered_map<std::string, const CaveSection*> bySurveyName_;  // lower case
    std::unordered_map<int64_t, const CaveSection*> byId_;
    std::unordered_map<StationRef, std::string, RefHash> givenNames_;
};

}  // namespace quavin::cave
