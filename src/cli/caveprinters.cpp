/*
 * Turns a stored cave, and what processing made of it, into text for a caver and JSON for scripts,
 * writing only to the stream passed in. Small formatters build strings that the public printers
 * stitch into lines: fixed decimals, station names, declinations, teams, fixed points and loops.
 * showCave reads the cave itself plus its connectivity, fix misfits and suggested joins.
 * printProcessResult and the station printers also read a CaveResult whose leg and loop indices
 * point into result.stations. Text tables go through printTable, which pads each column to its
 * widest cell.
 */
#include "caveprinters.h"
#include "cavesubcommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>

#include "caveconnectivity.h"
#include "caveplausibility.h"
#include "joindepth.h"
#include "loopanalysis.h"
#include "numbertext.h"
#include "stationnaming.h"

namespace quavin::cli {
namespace {

// "26.25 m and 32.28 m deep: 6.03 m apart"; nothing when a station is not in the cave.
std::optional<std::string> depthsText(const Cave& cave, const cave::Join& join) {
    const auto depths = cave::joinDepths(cave, join);
    if (!depths) return std::nullopt;
    return fixed(depths->a, 2) + " m and " + fixed(depths->b, 2) +
           " m deep: " + fixed(depths->difference(), 2) + " m apart";
}

// Prints x, y and z with three decimals and words them by kind. Coordinates always show their EPSG
// code. A sump's water surface shows the code only when it is positive, and otherwise says
// "(local)".
std::string fixedPointText(const FixedPoint& point) {
    const std::string where = fixed(point.x, 3) + ' ' + fixed(point.y, 3) + ' ' + fixed(point.z, 3);
    switch (point.kind) {
        case FixedPoint::Kind::Coordinates:
            return where + " in EPSG:" + std::to_string(point.epsg);
        case FixedPoint::Kind::WaterSurface:
            return "water surface of a sump at " + where +
                   (point.epsg > 0 ? " in EPSG:" + std::to_string(point.epsg) : " (local)");
        case FixedPoint::Kind::LocalOrigin:
            break;
    }
    // Reached for LocalOrigin and for any kind the switch does not list, so the function always
    // returns a string.
    return "local origin, " + where;
}

// How many loops are listed at least; every bad one is.
constexpr std::size_t kLoopsListed = 10;

// Info, and any severity the switch does not name, falls through to "info", so every message gets
// a label.
const char* severityText(cave::CaveMessage::Severity severity) {
    switch (severity) {
        case cave::CaveMessage::Severity::Error:
            return "error";
        case cave::CaveMessage::Severity::Warning:
            return "warning";
        case cave::CaveMessage::Severity::Info:
            break;
    }
    return "info";
}

// loop.stations holds indices into result.stations, joined with " - " in loop order. Example:
// percent 1.234, error 0.5 and length 40 give "1.23%  0.50 m in 40.00 m  A - B - C".
std::string loopText(const cave::CaveResult& result, const cave::Loop& loop) {
    std::string stations;
    for (const std::size_t s : loop.stations) {
        stations += (stations.empty() ? "" : " - ") + result.stations[s].name;
    }
    return fixed(loop.percent, 2) + "%  " + fixed(loop.error, 2) + " m in " +
           fixed(loop.length, 2) + " m  " + stations;
}

// Uses only the first reference of the station. A station with no references, or whose section id
// is not in the cave, gets an empty string, which prints as a blank cell or "" in JSON.
std::string stationSection(const Cave& cave, const cave::ResultStation& station) {
    if (station.refs.empty()) return {};
    const cave::CaveSection* section = cave::findSection(cave, station.refs.front().sectionId);
    return section ? section->surveyName : std::string();
}

std::string jsonText(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

// Gives three decimals each, joined by the separator; ({1, 2.5}, ",") gives "1.000,2.500". This
// builds the coordinate arrays in the JSON.
std::string numbers(std::initializer_list<double> values, const char* separator) {
    std::string text;
    for (const double v : values) text += (text.empty() ? "" : separator) + fixed(v, 3);
    return text;
}

// Columns as wide as their widest cell, numbers to the right.
void printTable(const std::vector<std::vector<std::string>>& rows, std::size_t textColumns,
                std::ostream& out) {
    // Widths grow to the longest row, so rows may differ in length; each column takes the widest
    // cell of any row that reaches it.
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            // width[c] is at least row[c].size() for every row, so this count never wraps.
            const std::string pad(width[c] - row[c].size(), ' ');
            line += ' ';
            // The first textColumns columns are padded after the text, the rest before it. Example
            // with width 3: the text "ab" becomes "ab " and the number "7" becomes "  7".
            line += c < textColumns ? row[c] + pad : pad + row[c];
        }
        // Cuts the trailing spaces left by padding a left-aligned last cell. On an all-blank line
        // find_last_not_of gives npos, npos + 1 wraps to 0, and an empty line prints.
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
}

}  // namespace

// Every number in this file goes through fixedDecimal here, so all of them are formatted the same
// way.
std::string fixed(double value, int decimals) {
    return fixedDecimal(value, decimals);
}

// A station the cave cannot name prints as "?" instead of failing.
std::string stationText(const Cave& cave, const StationRef& station) {
    return cave::stationName(cave, station).value_or("?");
}

// NotSet, and any mode the switch does not list, falls through to "not set".
std::string declinationText(const Calibration& calibration) {
    switch (calibration.declination) {
        case Calibration::Declination::Auto:
            return "auto";
        case Calibration::Declination::Degrees:
            return fixed(calibration.declinationDegrees, 2) + " degrees";
        case Calibration::Declination::NotSet:
            break;
    }
    return "not set";
}

// Members are separated by commas. Roles are shown in parentheses only for a member who has at
// least one.
std::string teamText(const cave::Trip& trip) {
    std::string text;
    for (const cave::TeamMember& member : trip.team) {
        if (!text.empty()) text += ", ";
        text += member.name;
        std::string roles;
        for (const std::string& role : member.roles) roles += (roles.empty() ? "" : ", ") + role;
        if (!roles.empty()) text += " (" + roles + ")";
    }
    return text.empty() ? "no team" : text;
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 trips".
std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A diver joins two lines only where the gauge read the same depth at both:
// a join whose stations disagree is made, with a warning naming both depths.
void warnOfDepths(const Cave& cave, const cave::Join& join, std::ostream& err) {
    // Builds a StationDirectory for the whole cave on each call; the overload below accepts one
    // that is already built.
    warnOfDepths(cave::StationDirectory(cave), join, err);
}

// Prints nothing when either station has no measured depth, or when JoinDepths::disagree finds the
// two close enough. Otherwise it writes one warning line to err.
void warnOfDepths(const cave::StationDirectory& directory, const cave::Join& join,
                  std::ostream& err) {
    const auto a = directory.measuredDepth(join.a);
    const auto b = directory.measuredDepth(join.b);
    if (!a || !b) return;
    const cave::JoinDepths depths{*a, *b};
    if (!depths.disagree()) return;
    err << "quavin cave: warning: " << directory.name(join.a).value_or("?") << " is at "
        << fixed(depths.a, 2) << " m and " << directory.name(join.b).value_or("?") << " at "
        << fixed(depths.b, 2) << " m, " << fixed(depths.difference(), 2)
        << " m apart: check that they are one station (quavin cave unjoin takes it back).\n";
}

void listWhatWent(const char* what, const std::vector<std::string>& items, std::ostream& out) {
    if (items.empty()) return;
    out << "  " << what << ':';
    for (std::size_t i = 0; i < items.size(); ++i) out << (i ? ", " : " ") << items[i];
    out << '\n';
}

// Prints in a fixed order: counts, trips with their calibration, sections, joins, fixed points and
// named stations, then warnings and hints. The Trips and Sections headings always print; the other
// headings only when they have entries.
void showCave(const Cave& cave, std::ostream& out) {
    out << "Cave \"" << cave.name << "\": " << cave.sections.size() << " sections, "
        << cave.trips.size() << " trips, " << cave.joins.size() << " joins, "
        << cave.fixedPoints.size() << " fixed points\n";
    out << "Trips:\n";
    for (const cave::Trip& trip : cave.trips) {
        const Calibration& c = trip.calibration;
        out << "  " << trip.id << "  " << trip.date.formatDate() << "  "
            << trip.instrument.value_or("no instrument") << "  " << teamText(trip)
            << "; declination " << declinationText(c) << ", tape " << fixed(c.tapeOffset, 2)
            << " m, compass " << fixed(c.compassOffset, 2) << " degrees, depth "
            << fixed(c.depthOffset, 2) << " m\n";
        if (!trip.notes.empty()) out << "     " << trip.notes << '\n';
    }
    out << "Sections:\n";
    for (const cave::CaveSection& s : cave.sections) {
        // part counts from 0, so part 1 prints as "/2" and part 0 prints no suffix. The last
        // station is surveyedStations minus 1, floored at 0: 3 stations read ".0 to .2", and none
        // reads ".0 to .0".
        out << "  " << s.surveyName << "  library section " << s.librarySectionId
            << (s.part > 0 ? "/" + std::to_string(s.part + 1) : std::string()) << ", "
            << shotCount(s.section) << " shots, stations " << s.surveyName << ".0 to "
            << s.surveyName << '.' << std::max(0, cave::surveyedStations(s.section) - 1)
            << ", trip " << s.tripId << '\n';
    }
    if (!cave.joins.empty()) out << "Joins (id, stations, depths as measured):\n";
    for (const cave::Join& join : cave.joins) {
        out << "  " << join.id << "  " << stationText(cave, join.a) << " is "
            << stationText(cave, join.b);
        const auto depths = cave::joinDepths(cave, join);
        // depthsText calls joinDepths again with the same cave and join, so inside this branch its
        // optional holds a value and can be dereferenced.
        if (depths) {
            out << "  (" << *depthsText(cave, join)
                << (depths->disagree()
                        ? ", more than " + fixed(cave::kJoinDepthTolerance, 1) + " m: check it"
                        : std::string())
                << ")";
        }
        out << '\n';
    }
    if (!cave.fixedPoints.empty()) out << "Fixed points:\n";
    for (const FixedPoint& point : cave.fixedPoints) {
        out << "  " << stationText(cave, point.station) << "  " << fixedPointText(point) << '\n';
    }
    if (!cave.stationNames.empty()) out << "Named stations:\n";
    for (const cave::StationName& named : cave.stationNames) {
        const cave::CaveSection* section = cave::findSection(cave, named.station.sectionId);
        // A name whose section is no longer in the cave is skipped without a message.
        if (!section) continue;
        out << "  " << cave::defaultStationName(section->surveyName, named.station.station)
            << " is \"" << named.name << "\"\n";
    }
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        out << "Warning: " << warning.text << ".\n";
    }
    for (const cave::FixMisfit& misfit : cave::fixMisfits(cave)) {
        out << "Warning: " << misfit.text << ".\n";
    }
    // With no fixed point, station 0 of the first section is placed at the origin; a cave with no
    // sections prints no such note.
    const cave::Connectivity links = cave::connectivity(cave);
    if (!links.hasFixedPoint && !cave.sections.empty()) {
        out << "No fixed point: the cave hangs from " << cave.sections.front().surveyName
            << ".0 at the origin (quavin cave fix).\n";
    }
    // Each section id in links.unconnected gets its own warning, named by its survey name.
    for (const int64_t id : links.unconnected) {
        out << "Warning: " << cave::findSection(cave, id)->surveyName
            << " is joined to no fixed point: it is drawn on its own.\n";
    }
    for (const cave::Trip& trip : cave.trips) {
        if (trip.calibration.declination == Calibration::Declination::NotSet) {
            out << "Declination not set for trip " << trip.id
                << ": its bearings are magnetic, uncorrected (quavin cave calibrate).\n";
        }
    }
    // Suggestions are only printed, together with the join command that would make them. minutes
    // prints as an absolute value with no decimals, so -12.4 shows as 12.
    const auto suggested = cave::suggestedJoins(cave);
    if (!suggested.empty()) out << "Suggested joins (not made):\n";
    for (const cave::SuggestedJoin& s : suggested) {
        out << "  " << stationText(cave, s.to) << " starts " << fixed(s.depthDifference, 2)
            << " m and " << fixed(std::abs(s.minutes), 0) << " min from the end of "
            << stationText(cave, s.from) << ": quavin cave join \"" << cave.name << "\" "
            << stationText(cave, s.to) << ' ' << stationText(cave, s.from) << '\n';
    }
}

// The loops as measured, worst first, each with its legs in order, and the
// legs suspected of a blunder with how sure that is.
void printMeasuredLoops(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const auto& loops = result.measuredLoops;
    if (loops.empty()) {
        out << "Loops as measured: none.\n";
        return;
    }
    // Counts the loops flagged bad, so the listing limit below never hides one of them.
    const auto bad = static_cast<std::size_t>(std::count_if(
        loops.begin(), loops.end(), [](const cave::MeasuredLoop& l) { return l.bad; }));
    out << "Loops as measured, worst first (misclosure, length, against what the instrument "
           "explains; legs in order, = a join):\n";
    // Lists at least kLoopsListed loops, more when more are bad, but never more than there are.
    // Example: 25 loops with 3 bad list 10, with 14 bad list 14, and 6 loops list all 6.
    const std::size_t listed = std::min(loops.size(), std::max(kLoopsListed, bad));
    for (std::size_t i = 0; i < listed; ++i) {
        out << "  " << i + 1 << ". " << cave::loopFiguresText(loops[i]) << "\n     "
            << cave::loopRingText(cave, result, loops[i]) << '\n';
    }
    if (listed < loops.size()) {
        out << "  ... and " << loops.size() - listed
            << " more loops, each within what the instrument explains.\n";
    }
    // With no suspects the output ends here, with a line saying so.
    if (result.suspectLegs.empty()) {
        out << "No loop misses by more than the instrument explains: no leg is suspected.\n";
        return;
    }
    out << "Suspected legs (the one leg whose error best explains every bad loop):\n";
    for (const cave::SuspectLeg& suspect : result.suspectLegs) {
        out << "  " << cave::suspectText(cave, result, suspect) << '\n';
    }
}

// Each message is prefixed by its severity and, if known, its station; otherwise by its section's
// survey name. A section id not found in the cave leaves only the severity prefix.
void printProcessResult(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        out << "warning: " << warning.text << '\n';
    }
    for (const cave::CaveMessage& m : result.messages) {
        out << severityText(m.severity) << ": ";
        if (m.station) {
            out << *m.station << ": ";
        } else if (m.sectionId) {
            if (const auto* section = cave::findSection(cave, *m.sectionId)) {
                out << section->surveyName << ": ";
            }
        }
        out << m.text << '\n';
    }
    // When Survex closed the cave, cavern's own summary text is printed. Otherwise the totals come
    // from the result's summary, with the loops left unclosed.
    if (result.closedBySurvex) {
        out << result.cavernSummary;
    } else {
        const cave::CaveSummary& s = result.summary;
        out << "Total length " << fixed(s.totalLength, 2) << " m, horizontal "
            << fixed(s.horizontalLength, 2) << " m, vertical range " << fixed(s.verticalRange, 2)
            << " m, " << s.loops << " loops (not closed)";
        // The worst misclosure is "unknown" when every loop is unmeasured. Example: 4 loops with
        // loopsUnmeasured 4 print "unknown"; with 3 unmeasured a percentage prints.
        if (s.loops > 0) {
            out << ", worst misclosure "
                << (s.loopsUnmeasured == s.loops ? std::string("unknown")
                                                 : fixed(s.worstMisclosure, 1) + " %")
                << " by the sections' own shots";
        }
        out << ".\n";
    }
    // The measured loops print either way. Cavern's traverse adjustments follow only when
    // result.loops has any, and at most its first five in the order given.
    printMeasuredLoops(cave, result, out);
    if (!result.loops.empty()) {
        out << "Traverse adjustments (cavern), worst first (misclosure, error in length, "
               "stations):\n";
        for (std::size_t i = 0; i < std::min<std::size_t>(5, result.loops.size()); ++i) {
            out << "  " << loopText(result, result.loops[i]) << '\n';
        }
    }
    if (result.declinationNotSet) {
        out << "Declination not set: bearings are magnetic, uncorrected.\n";
    }
}

// Writes one object holding a stations array and a legs array, one element per line. depths is
// indexed like result.stations, so it must be at least as long. Each leg has plan ends as
// [east,north,up] and extended-profile ends as [along,up] from legProfile.
void printStationsJson(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const std::vector<double> depths = cave::stationDepths(cave, result);
    out << "{\"stations\":[";
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const cave::ResultStation& s = result.stations[i];
        out << (i == 0 ? "" : ",") << "\n{\"name\":" << jsonText(s.name)
            << ",\"section\":" << jsonText(stationSection(cave, s))
            << ",\"east\":" << fixed(s.position.east, 3)
            << ",\"north\":" << fixed(s.position.north, 3) << ",\"up\":" << fixed(s.position.up, 3)
            << ",\"depth\":" << fixed(depths[i], 3) << '}';
    }
    // Each element is written after a newline, and after a comma except the first, so the arrays
    // stay valid JSON with one record per line.
    out << "],\n\"legs\":[";
    for (std::size_t i = 0; i < result.legs.size(); ++i) {
        const cave::ResultLeg& leg = result.legs[i];
        const cave::Position& a = result.stations[leg.from].position;
        const cave::Position& b = result.stations[leg.to].position;
        const cave::ProfileEnds along = cave::legProfile(result, leg);
        out << (i == 0 ? "" : ",") << "\n{\"from\":" << jsonText(result.stations[leg.from].name)
            << ",\"to\":" << jsonText(result.stations[leg.to].name) << ",\"plan\":{\"from\":["
            << numbers({a.east, a.north, a.up}, ",") << "],\"to\":["
            << numbers({b.east, b.north, b.up}, ",") << "]},\"profile\":{\"from\":["
            << numbers({along.from, a.up}, ",") << "],\"to\":[" << numbers({along.to, b.up}, ",")
            << "]}}";
    }
    out << "]}\n";
}

// Holds the same data as the JSON, as two aligned tables. The first two columns (station and
// section, or from and to) are left-aligned text; the rest are right-aligned numbers.
void printStationsText(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const std::vector<double> depths = cave::stationDepths(cave, result);
    out << result.stations.size() << " stations (metres):\n";
    std::vector<std::vector<std::string>> rows{
        {"station", "section", "east", "north", "up", "depth"}};
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const cave::ResultStation& s = result.stations[i];
        rows.push_back({s.name, stationSection(cave, s), fixed(s.position.east, 3),
                        fixed(s.position.north, 3), fixed(s.position.up, 3), fixed(depths[i], 3)});
    }
    printTable(rows, 2, out);
    out << result.legs.size()
        << " legs (metres): both ends in plan, then both ends in the extended profile:\n";
    // rows is reused for the leg table once the station table is printed. Its twelve header cells
    // match the twelve cells pushed for each leg.
    rows = {
        {"from", "to", "east", "north", "up", "east", "north", "up", "along", "up", "along", "up"}};
    for (const cave::ResultLeg& leg : result.legs) {
        const cave::Position& a = result.stations[leg.from].position;
        const cave::Position& b = result.stations[leg.to].position;
        const cave::ProfileEnds along = cave::legProfile(result, leg);
        rows.push_back({result.stations[leg.from].name, result.stations[leg.to].name,
                        fixed(a.east, 3), fixed(a.north, 3), fixed(a.up, 3), fixed(b.east, 3),
                        fixed(b.north, 3), fixed(b.up, 3), fixed(along.from, 3), fixed(a.up, 3),
                        fixed(along.to, 3), fixed(b.up, 3)});
    }
    printTable(rows, 2, out);
}

}  // namespace quavin::cli
