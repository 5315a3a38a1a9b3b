/*
 * Gives the whole-cave exports their shared answers: each section's trip and notes, file stems,
 * quotable text, the cave's coordinate system and where stations are held. exportFixes lists the
 * fixed points from fixesInCaveSystem first, then adds one placed station per joined group that
 * connectivity leaves unanchored. looseGroups puts each such group's first station at the first
 * fixed point's east and north, or the origin, at that station's gauge depth below the surface.
 * Trips are matched by id with a linear scan of cave.trips.
 */
#include "caveexport.h"

#include <algorithm>
#include <map>

#include "caveconnectivity.h"
#include "cavegeoreference.h"
#include "outputfile.h"
#include "stationdepth.h"
#include "surveyexport.h"
#include "textcheck.h"

namespace quavin::cave {
namespace {

ExportFix fixOf(const Cave& cave, const CaveSection& section, const FixedPoint& point) {
    // ownOrigin false marks a real fixed point rather than a placed group.
    ExportFix fix{point.station, caveEpsg(cave), point.x, point.y, point.z, false};
    // A water surface gives the water's altitude, so the station sits below it by its gauge depth:
    // a surface at 120 m and a depth of 3.5 m hold the station at 116.5 m.
    if (point.kind == FixedPoint::Kind::WaterSurface) {
        fix.up -= gaugeDepth(cave, section, point.station.station);
    }
    return fix;
}

}  // namespace

const Trip& tripOf(const Cave& cave, const CaveSection& section) {
    // Static, so the returned reference stays valid after the call when no trip matches.
    static const Trip kNoTrip;
    const std::optional<std::size_t> t = tripIndex(cave, section);
    return t ? cave.trips[*t] : kNoTrip;
}

std::vector<std::string> tripNoteLines(const Cave& cave, const CaveSection& section) {
    const std::optional<std::size_t> t = tripIndex(cave, section);
    if (!t) return {};
    const auto first =
        std::find_if(cave.sections.begin(), cave.sections.end(),
                     [&](const CaveSection& s) { return s.tripId == section.tripId; });
    // Compares addresses, so the section passed must be an element of cave.sections itself for the
    // notes to appear.
    if (first == cave.sections.end() || &*first != &section) return {};
    std::vector<std::string> lines = commentLines(cave.trips[*t].notes);
    if (!lines.empty()) lines.front() = "trip notes: " + lines.front();
    return lines;
}

std::optional<std::size_t> tripIndex(const Cave& cave, const CaveSection& section) {
    for (std::size_t t = 0; t < cave.trips.size(); ++t) {
        if (cave.trips[t].id == section.tripId) return t;
    }
    return std::nullopt;
}

std::vector<LooseGroup> looseGroups(const Cave& cave, const Connectivity& links) {
    std::vector<LooseGroup> groups;
    const std::vector<FixedPoint> fixes = fixesInCaveSystem(cave);
    const FixedPoint* origin = fixes.empty() ? nullptr : &fixes.front();
    // A local cave's surface is at 0; a georeferenced one's at its fixed point.
    const double surface = origin && origin->epsg > 0 ? origin->z : 0.0;
    std::vector<bool> placed(links.anchored.size(), false);
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        const std::size_t group = links.group[i];
        // With no fixed point, connectivity marks the first section's group anchored; that group
        // still gets a placed station here, flagged hangsCave.
        const bool hangsCave = !links.hasFixedPoint && links.anchored[group];
        // placed keeps one entry per group, taken from its first section in cave order.
        if ((links.anchored[group] && !hangsCave) || placed[group]) continue;
        placed[group] = true;
        const CaveSection& section = cave.sections[i];
        const double depth = gaugeDepth(cave, section, 0);
        groups.push_back({i,
                          ExportFix{{section.sectionId, 0},
                                    caveEpsg(cave),
                                    origin ? origin->x : 0.0,
                                    origin ? origin->y : 0.0,
                                    surface - depth,
                                    true},
                          hangsCave});
    }
    return groups;
}

std::vector<ExportFix> exportFixes(const Cave& cave) {
    std::vector<ExportFix> fixes;
    for (const FixedPoint& point : fixesInCaveSystem(cave)) {
        const CaveSection* section = findSection(cave, point.station.sectionId);
        if (section != nullptr) fixes.push_back(fixOf(cave, *section, point));
    }
    for (const LooseGroup& group : looseGroups(cave, connectivity(cave))) {
        fixes.push_back(group.fix);
    }
    return fixes;
}

std::string caveFileStem(const Cave& cave) {
    return cave.name.empty() ? "cave" : sanitizedSurveyName(cave.name);
}

std::string caveFileName(const Cave& cave) {
    const std::string name = portableFileName(cave.name);
    return name.empty() ? "cave" : name;
}

std::string quotable(const std::string& text) {
    std::string out = commentLine(text);
    // A double quote would end the quoted string early in a survey file.
    std::replace(out.begin(), out.end(), '"', '\'');
    return out;
}

int caveEpsg(const Cave& cave) {
    const std::optional<CaveGeoreference> geo = caveGeoreference(cave);
    return geo ? geo->epsg : 0;
}

bool declinationNotSet(const Cave& cave) {
    return std::any_of(cave.sections.begin(), cave.sections.end(), [&](const CaveSection& s) {
        // A section whose trip is missing gets the default Trip, so its calibration decides too.
        return tripOf(cave, s).calibration.declination == Calibration::Declination::NotSet;
    });
}

}  // namespace quavin::cave
