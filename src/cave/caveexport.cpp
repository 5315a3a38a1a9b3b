#include "caveexport.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "surveyexport.h"

namespace quavin::cave {
namespace {

// Sections joined to each other, as indices into cave.sections.
class SectionGroups {
public:
    explicit SectionGroups(const Cave& cave) : parent_(cave.sections.size()) {
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
        std::map<int64_t, std::size_t> index;
        for (std::size_t i = 0; i < cave.sections.size(); ++i) {
            index.emplace(cave.sections[i].sectionId, i);
        }
        for (const Join& join : cave.joins) {
            const auto a = index.find(join.a.sectionId);
            const auto b = index.find(join.b.sectionId);
            if (a != index.end() && b != index.end()) parent_[root(a->second)] = root(b->second);
        }
    }
    std::size_t root(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }

private:
    std::vector<std::size_t> parent_;
};

ExportFix fixOf(const Cave& cave, const FixedPoint& point) {
    ExportFix fix{point.station, point.epsg, point.x, point.y, point.z, false};
    if (point.kind == FixedPoint::Kind::LocalOrigin) {
        fix.epsg = 0;
        fix.east = 0.0;
        fix.north = 0.0;
    }
    if (point.kind == FixedPoint::Kind::WaterSurface) {
        const CaveSection* section = findSection(cave, point.station.sectionId);
        if (section != nullptr) {
            fix.up -= stationDepth(section->section, point.station.station) +
                      tripOf(cave, *section).calibration.depthOffset;
        }
    }
    return fix;
}

}  // namespace

const Trip& tripOf(const Cave& cave, const CaveSection& section) {
    static const Trip kNoTrip;
    const std::optional<std::size_t> t = tripIndex(cave, section);
    return t ? cave.trips[*t] : kNoTrip;
}

std::optional<std::size_t> tripIndex(const Cave& cave, const CaveSection& section) {
    for (std::size_t t = 0; t < cave.trips.size(); ++t) {
        if (cave.trips[t].id == section.tripId) return t;
    }
    return std::nullopt;
}

const CaveSection* findSection(const Cave& cave, int64_t sectionId) {
    for (const CaveSection& section : cave.sections) {
        if (section.sectionId == sectionId) return &section;
    }
    return nullptr;
}

double stationDepth(const Section& section, int station) {
    const auto& shots = section.shots;
    if (shots.empty() || station < 0) return 0.0;
    const auto n = static_cast<std::size_t>(station);
    return n < shots.size() ? shots[n].depthIn : shots.back().depthOut;
}

std::vector<ExportFix> exportFixes(const Cave& cave) {
    std::vector<ExportFix> fixes;
    SectionGroups groups(cave);
    std::vector<bool> held(cave.sections.size(), false);
    for (const FixedPoint& point : cave.fixedPoints) {
        for (std::size_t i = 0; i < cave.sections.size(); ++i) {
            if (cave.sections[i].sectionId != point.station.sectionId) continue;
            fixes.push_back(fixOf(cave, point));
            held[groups.root(i)] = true;
        }
    }
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const std::size_t group = groups.root(i);
        if (held[group]) continue;
        held[group] = true;
        const CaveSection& section = cave.sections[i];
        const double depth =
            stationDepth(section.section, 0) + tripOf(cave, section).calibration.depthOffset;
        fixes.push_back(ExportFix{{section.sectionId, 0}, 0, 0.0, 0.0, -depth, true});
    }
    return fixes;
}

std::string caveFileStem(const Cave& cave) {
    return cave.name.empty() ? "cave" : sanitizedSurveyName(cave.name);
}

std::string quotable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '"') c = '\'';
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return out;
}

int caveEpsg(const Cave& cave) {
    for (const FixedPoint& point : cave.fixedPoints) {
        if (point.epsg != 0 && point.kind != FixedPoint::Kind::LocalOrigin) return point.epsg;
    }
    return 0;
}

bool declinationNotSet(const Cave& cave) {
    return std::any_of(cave.sections.begin(), cave.sections.end(), [&](const CaveSection& s) {
        return tripOf(cave, s).calibration.declination == Calibration::Declination::NotSet;
    });
}

}  // namespace quavin::cave
