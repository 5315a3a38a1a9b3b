#include "cavecompass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compassexport.h"
#include "coordinatesystem.h"
#include "surveyexport.h"
#include "textcheck.h"

namespace quavin::cave {
namespace {

constexpr const char* kCrlf = "\r\n";
constexpr double kMetresPerFoot = 0.3048;
// Compass reads a negative passage dimension as "not measured".
constexpr const char* kMissingDimension = "-9.90";
// Bearing degrees, lengths in decimal feet, inclination degrees, passage
// left-up-down-right, shots length-azimuth-inclination, no backsights,
// passage at the from-station.
constexpr const char* kFormat = "DDDDLUDRLADNF";

// Stations joined to each other share the name of the first of them.
class StationNames {
public:
    explicit StationNames(const Cave& cave) : cave_(cave) {
        for (const Join& join : cave.joins) {
            if (findSection(cave, join.a.sectionId) && findSection(cave, join.b.sectionId)) {
                unite(join.a, join.b);
            }
        }
    }
    std::string name(const StationRef& station) {
        const StationRef first = root(station);
        const CaveSection* section = findSection(cave_, first.sectionId);
        return compassStationName(section ? section->surveyName : "S",
                                  static_cast<std::size_t>(std::max(first.station, 0)));
    }

private:
    // The earlier station in cave order represents both.
    std::pair<std::size_t, int> order(const StationRef& s) const {
        for (std::size_t i = 0; i < cave_.sections.size(); ++i) {
            if (cave_.sections[i].sectionId == s.sectionId) return {i, s.station};
        }
        return {cave_.sections.size(), s.station};
    }
    StationRef root(StationRef s) {
        for (auto it = parent_.find(s); it != parent_.end() && !(it->second == s);
             it = parent_.find(s)) {
            s = it->second;
        }
        return s;
    }
    void unite(const StationRef& a, const StationRef& b) {
        const StationRef ra = root(a);
        const StationRef rb = root(b);
        if (ra == rb) return;
        if (order(ra) < order(rb)) {
            parent_[rb] = ra;
        } else {
            parent_[ra] = rb;
        }
    }
    const Cave& cave_;
    std::map<StationRef, StationRef> parent_;
};

void appendFeet(std::string& out, double metres) {
    appendFixed(out, metres / kMetresPerFoot, 2);
}

// Compass applies no correction to a length but the one given; the inclination
// is taken against the corrected length so that the depth change is kept.
double inclinationDegrees(double length, const Shot& shot) {
    const double slope = std::abs(length);
    const double rise = shot.depthIn - shot.depthOut;  // depths grow downwards
    if (slope == 0.0) return rise == 0.0 ? 0.0 : std::copysign(90.0, rise);
    return std::asin(std::clamp(rise / slope, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

void appendPassageColumns(std::string& out, const Shot& shot) {
    for (const double d : {shot.left, shot.up, shot.down, shot.right}) {
        out += ' ';
        if (hasPassage(shot)) {
            appendFeet(out, d);
        } else {
            out += kMissingDimension;
        }
    }
}

// The survey's declination and what the header's comment says about it. The
// fixed points are in the grid of the cave's coordinate system, and a
// survey's declination is the only turn every reader applies to it (cavern
// ignores the project's convergence settings): a typed declination (magnetic
// to true north) and "not set" (taken as true) are written less the grid
// convergence at the fix, as automatic declination is resolved.
std::pair<double, std::string> declination(const Trip& trip, const ResolvedDeclinations& automatic,
                                           double convergence) {
    using D = Calibration::Declination;
    const Calibration& c = trip.calibration;
    const std::string less = convergence == 0.0 ? std::string()
                                                : ", less the grid convergence " +
                                                      fixedDecimal(convergence, 3) + " at the fix";
    if (c.declination == D::Degrees) {
        if (convergence == 0.0) return {c.declinationDegrees, ""};
        return {c.declinationDegrees - convergence,
                "declination " + fixedDecimal(c.declinationDegrees, 2) + " east" + less};
    }
    if (c.declination == D::Auto) {
        const auto resolved = automatic.find(trip.id);
        if (resolved != automatic.end()) {
            return {resolved->second, "declination automatic (IGRF, as cavern computes it)" +
                                          (convergence == 0.0 ? std::string() : less)};
        }
        // Only a cave without coordinates gets here (caveCompassFiles refuses
        // a georeferenced one): there is no place to compute it for.
        return {0.0,
                "declination automatic, but the cave has no coordinates: bearings uncorrected"};
    }
    if (convergence != 0.0) {
        return {-convergence, "declination not set: magnetic bearings taken as true" + less};
    }
    return {0.0, "declination not set: bearings are magnetic, uncorrected"};
}

// Compass reads a comment, a name or a team to the end of its line.
std::string oneLine(const std::string& text) {
    return commentLine(text);
}

// A name as the .mak (and the .dat's name lines) can hold it: there cavern
// and Compass read '#' as a file to include (even inside a '/' comment, up
// to the next ';'), ';' as the end of an entry and '/' as a comment; none of
// them reaches either file's syntax from a caver's text.
std::string compassName(const std::string& text) {
    std::string out;
    for (const char c : commentLine(text)) {
        switch (c) {
            case '#':
                out += "No.";
                break;
            case ';':
                out += ',';
                break;
            case '/':
                out += '-';
                break;
            default:
                out += c;
        }
    }
    return out;
}

void appendHeader(std::string& out, const Cave& cave, const CaveSection& section, const Trip& trip,
                  const ResolvedDeclinations& automatic, double convergence) {
    const LocalDateTime& date = section.section.dateSurvey;
    const auto [degrees, note] = declination(trip, automatic, convergence);
    std::string comment = "section " + compassName(section.section.name);
    for (const std::string& line : section.corrections) comment += "; corrected: " + oneLine(line);
    if (!note.empty()) comment += "; " + note;
    if (trip.calibration.tapeOffset != 0.0) {
        comment += "; lengths include the tape offset " +
                   fixedDecimal(trip.calibration.tapeOffset, 3) + " m";
    }
    for (const std::string& line : tripNoteLines(cave, section)) comment += "; " + line;
    out += compassName(cave.name.empty() ? "cave" : cave.name) + kCrlf;
    out += "SURVEY NAME: " + section.surveyName + kCrlf;
    out += "SURVEY DATE: " + std::to_string(date.month) + " " + std::to_string(date.day) + " " +
           std::to_string(date.year) + "  COMMENT:" + comment + kCrlf;
    out += std::string("SURVEY TEAM:") + kCrlf;
    std::string team;
    for (const TeamMember& member : trip.team) {
        if (!team.empty()) team += ", ";
        team += oneLine(member.name);
    }
    out += team + kCrlf;
    out += "DECLINATION: " + fixedDecimal(degrees, 2) + "  FORMAT: " + kFormat +
           "  CORRECTIONS: " + fixedDecimal(trip.calibration.compassOffset, 2) + " 0.00 0.00" +
           kCrlf + kCrlf;
    out += std::string("FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT COMMENTS") + kCrlf + kCrlf;
}

void appendSurvey(std::string& out, const Cave& cave, const CaveSection& section,
                  StationNames& names, const ResolvedDeclinations& automatic, double convergence) {
    const Trip& trip = tripOf(cave, section);
    appendHeader(out, cave, section, trip, automatic, convergence);
    const Section& s = section.section;
    const std::vector<std::string> caverNotes = legNotes(s, section.notes);
    for (std::size_t k = 0; k < s.shots.size(); ++k) {
        const Shot& shot = s.shots[k];
        if (!isLeg(shot)) continue;
        const double length = shot.length + trip.calibration.tapeOffset;
        const int n = static_cast<int>(k);
        out += names.name({section.sectionId, n}) + ' ' + names.name({section.sectionId, n + 1});
        out += ' ';
        appendFeet(out, length);
        out += ' ';
        appendFixed(out, compassDegrees(shot), 2);
        out += ' ';
        appendFixed(out, inclinationDegrees(length, shot), 2);
        appendPassageColumns(out, shot);
        out += ' ';
        appendShotNote(out, s, shot, " ");
        if (!caverNotes[k].empty()) out += " note: " + oneLine(caverNotes[k]);
        out += kCrlf;
    }
    out += "\f";
    out += kCrlf;
}

// Compass names UTM zones with WGS 1984 only (EPSG 326zz north, 327zz south).
int utmZone(int epsg) {
    if (epsg > 32600 && epsg <= 32660) return epsg - 32600;
    if (epsg > 32700 && epsg <= 32760) return -(epsg - 32700);
    return 0;
}

std::string makText(const Cave& cave, const std::vector<std::string>& datNames,
                    const std::vector<std::vector<std::size_t>>& datSections, StationNames& names) {
    std::string out = "/ Quavin Link cave \"" + compassName(cave.name) + "\": one file per trip";
    out += kCrlf;
    const std::vector<ExportFix> fixes = exportFixes(cave);
    const int epsg = caveEpsg(cave);
    if (const int zone = utmZone(epsg); zone != 0) {
        out += "$" + std::to_string(zone) + ";" + kCrlf + "&WGS 1984;" + kCrlf;
    } else if (epsg != 0) {
        out += "/ fixed points in EPSG:" + std::to_string(epsg) + ", which Compass cannot name";
        out += kCrlf;
    }
    if (epsg != 0) {
        out += "/ bearings turn to grid north by each survey's declination, which includes the";
        out += kCrlf;
        out += "/ grid convergence at the fix: no further convergence applies";
        out += kCrlf;
    }
    for (std::size_t f = 0; f < datNames.size(); ++f) {
        out += "#" + datNames[f];
        for (const ExportFix& fix : fixes) {
            const bool here = std::any_of(
                datSections[f].begin(), datSections[f].end(),
                [&](std::size_t i) { return cave.sections[i].sectionId == fix.station.sectionId; });
            if (!here) continue;
            out += ",\r\n  " + names.name(fix.station) + "[m,";
            appendFixed(out, fix.east, 3);
            out += ',';
            appendFixed(out, fix.north, 3);
            out += ',';
            appendFixed(out, fix.up, 3);
            out += ']';
        }
        out += ";";
        out += kCrlf;
    }
    return out;
}

}  // namespace

std::string compassStation(const Cave& cave, const StationRef& station) {
    StationNames names(cave);
    return names.name(station);
}

std::vector<ExportFile> caveCompassFiles(const Cave& givenCave,
                                         const ResolvedDeclinations& automatic) {
    const CaveInItsSystem inSystem(givenCave);
    const Cave& cave = inSystem.cave();
    const std::string stem = caveFileStem(cave);
    StationNames names(cave);
    // One file per trip in the cave's trip order, then the sections of no trip.
    std::vector<std::vector<std::size_t>> byTrip(cave.trips.size() + 1);
    for (std::size_t i = 0; i < cave.sections.size(); ++i) {
        byTrip[tripIndex(cave, cave.sections[i]).value_or(cave.trips.size())].push_back(i);
    }
    std::vector<std::string> datNames;
    std::vector<std::vector<std::size_t>> datSections;
    for (std::size_t t = 0; t < byTrip.size(); ++t) {
        if (byTrip[t].empty()) continue;
        const std::string suffix =
            t < cave.trips.size() ? "-trip" + std::to_string(t + 1) : std::string("-other");
        datNames.push_back(stem + suffix + ".dat");
        datSections.push_back(std::move(byTrip[t]));
    }
    const std::optional<CaveGeoreference> geo = caveGeoreference(cave);
    if (geo) {
        for (const Trip& trip : cave.trips) {
            if (trip.calibration.declination == Calibration::Declination::Auto &&
                !automatic.contains(trip.id)) {
                throw NorthNotResolved(
                    stem + ".mak",
                    "the automatic declination of the trip of " + trip.date.formatDate() +
                        " could not be worked out (cavern computes it: Survex is missing, "
                        "failed, or its grid convergence disagreed with PROJ's); nothing was "
                        "written rather than bearings off by the declination");
            }
        }
    }
    std::vector<ExportFile> files{{stem + ".mak", makText(cave, datNames, datSections, names)}};
    const double convergence = geo ? geo->convergence : 0.0;
    for (std::size_t f = 0; f < datNames.size(); ++f) {
        std::string dat;
        for (const std::size_t i : datSections[f]) {
            appendSurvey(dat, cave, cave.sections[i], names, automatic, convergence);
        }
        files.push_back({datNames[f], std::move(dat)});
    }
    return files;
}

}  // namespace quavin::cave
