#include "survexproject.h"

#include <algorithm>
#include <unordered_map>

#include "caveconnectivity.h"
#include "caveexport.h"
#include "cavegeoreference.h"
#include "coordinatesystem.h"
#include "stationdepth.h"
#include "stationnaming.h"
#include "surveyexport.h"
#include "textcheck.h"

namespace quavin::cave {
namespace {

using Declination = Calibration::Declination;

// The text of the project and, line by line, what each line concerns.
class ProjectText {
public:
    // Holds a reference, so the project must outlive this writer; it touches only project.text and
    // project.lines.
    explicit ProjectText(SurvexProject& project) : project_(project) {}

    // Each call adds one '\n' and one ProjectLine, so projectLine(n) finds line n only while no
    // text passed here holds a line break of its own.
    void line(std::string_view text, ProjectLine about = {}) {
        project_.text += text;
        project_.text += '\n';
        project_.lines.push_back(about);
    }
    // A comment never ends early: a line break in the text would start a command.
    void comment(std::string_view text, ProjectLine about = {}) {
        // The "; " prefix makes Survex read the rest as a comment; a default `about` ties the line
        // to no section and no station.
        line("; " + commentLine(text), about);
    }

private:
    SurvexProject& project_;
};

// Survex reads a quoted string up to the next '"'; a caver's text never ends it early.
std::string quoted(std::string_view text) {
    std::string out = commentLine(text);
    // Example: a name A "Big" Sump comes out as "A 'Big' Sump", with only the outer pair of double
    // quotes.
    std::replace(out.begin(), out.end(), '"', '\'');
    return '"' + out + '"';
}

// A role is one word for *team.
std::string roleWord(std::string_view role) {
    return sanitizedSurveyName(role);
}

const Trip* tripOf(const Cave& cave, int64_t tripId) {
    // A linear search by id; nullptr when the section's trip is not in cave.trips, and callers
    // then write the section with a default Calibration and no team.
    for (const Trip& trip : cave.trips) {
        if (trip.id == tripId) return &trip;
    }
    return nullptr;
}

std::string tripLabel(const Trip& trip) {
    std::string label = "trip " + trip.date.formatDate();
    // The instrument part is added only when the trip has one set.
    if (trip.instrument) label += " (" + *trip.instrument + ")";
    return label;
}

using Georeference = CaveGeoreference;

// autoPossible is whether the cave has a georeference. Degrees is shown to two decimals (2.5 gives
// "2.50 degrees"), while Auto without coordinates and NotSet get a note on what happens to the
// bearings instead.
std::string declinationText(const Calibration& calibration, bool autoPossible) {
    switch (calibration.declination) {
        case Declination::Degrees:
            return fixedDecimal(calibration.declinationDegrees, 2) + " degrees";
        case Declination::Auto:
            return autoPossible ? "auto" : "auto, not applied: no fixed point has coordinates";
        case Declination::NotSet:
            break;
    }
    // With coordinates, the grid convergence at the fix still turns them.
    return autoPossible ? "not set: magnetic bearings taken as true"
                        : "not set: bearings are magnetic, uncorrected";
}

bool declinationApplied(const Calibration& calibration, bool autoPossible) {
    // True when the bearings get corrected: a typed value always, Auto only with coordinates,
    // NotSet never.
    return calibration.declination == Declination::Degrees ||
           (calibration.declination == Declination::Auto && autoPossible);
}

// A trip whose automatic declination cavern works out itself: not resolved beforehand.
bool anyAutomaticLeftToCavern(const Cave& cave, const ResolvedDeclinations& automatic) {
    return std::any_of(cave.trips.begin(), cave.trips.end(), [&](const Trip& trip) {
        // A resolved trip is given its own plain *declination in its block, so only the unresolved
        // Auto trips need the shared *declination auto in the head.
        return trip.calibration.declination == Declination::Auto && !automatic.contains(trip.id);
    });
}

// The settings written here come before every *begin, so each survey block inherits them.
void writeHead(const Cave& cave, const std::optional<Georeference>& geo,
               const ResolvedDeclinations& automatic, SurvexProject& project, ProjectText& out) {
    out.comment("Quavin Link cave " + quoted(cave.name) +
                ": one survey per section, joined by *equate, fixed by *fix.");
    out.comment(
        "Depths are the instrument's (positive down): every survey calibrates depth by -1.");
    out.comment("Declination, per trip:");
    for (const Trip& trip : cave.trips) {
        out.comment("  " + tripLabel(trip) + ": " +
                    declinationText(trip.calibration, geo.has_value()));
        // A single trip whose declination is not applied sets the flag for the whole project;
        // nothing here clears it.
        if (!declinationApplied(trip.calibration, geo.has_value()))
            project.declinationNotSet = true;
    }
    // The caver's names appear only as comments, because the data lines use defaultStationName; a
    // name whose section is missing is skipped.
    if (!cave.stationNames.empty()) {
        out.comment("Stations the caver named:");
        for (const StationName& named : cave.stationNames) {
            const CaveSection* section = findSection(cave, named.station.sectionId);
            if (!section) continue;
            out.comment("  " + defaultStationName(section->surveyName, named.station.station) +
                        " is " + quoted(named.name));
        }
    }
    // Names as the cave shows them: Survex would fold them to lower case.
    out.line("*case preserve");
    // cavern's own defaults for diving legs make it spread a loop's
    // misclosure over the wrong legs: a grid of good data closes metres away
    // from the truth. The instrument's accuracy, given here, closes it
    // within centimetres of its readings.
    out.comment("The instrument's accuracy (one standard deviation):");
    // *sd sets the standard deviation cavern weighs each reading by; the three figures come from
    // the shared instrument accuracy constants.
    out.line("*sd tape " + fixedDecimal(kTapeSd, 2) + " metres");
    out.line("*sd compass " + fixedDecimal(kCompassSd, 1) + " degrees");
    out.line("*sd depth " + fixedDecimal(kDepthSd, 2) + " metres");
    if (geo) {
        // Both the results and the *fix coordinates use the georeference's one EPSG code, because
        // writeFixedPoints has already converted every fix into it.
        out.line("*cs out EPSG:" + std::to_string(geo->epsg));
        out.line("*cs EPSG:" + std::to_string(geo->epsg));
        project.outputEpsg = geo->epsg;
        // Declared once: cavern works out the declination for each survey's
        // own date, and every declaration would cost it a projection set-up.
        out.comment("grid convergence at the first fix " + fixedDecimal(geo->convergence, 3) +
                    " degrees (from PROJ)");
        if (anyAutomaticLeftToCavern(cave, automatic)) {
            out.comment("Automatic declination at the first fixed point, for each survey's date;");
            out.comment("a survey with a declination of its own declares it.");
            // Written only when some Auto trip has no resolved value; the position is the
            // georeference's x, y, z to three decimals.
            out.line("*declination auto " + fixedDecimal(geo->x, 3) + ' ' +
                     fixedDecimal(geo->y, 3) + ' ' + fixedDecimal(geo->z, 3));
        }
    }
}

// A typed declination turns magnetic bearings to true north, and "not set"
// takes them as true; with coordinates in a grid the grid convergence at the
// fix turns them on to the grid's north, as cavern does itself for automatic
// declination (declared once at the top, which a survey inherits).
void writeDeclination(const Calibration& calibration, const std::optional<double>& resolved,
                      const std::optional<Georeference>& geo, const ProjectLine& about,
                      ProjectText& out) {
    const bool automatic = calibration.declination == Declination::Auto;
    // Case 1 (Auto, coordinates, resolved): the resolved value is written as is, and the comment
    // adds the convergence back. With resolved 1.2 and convergence 0.3, the comment says 1.500
    // east less 0.300, and the line is "*declination 1.200 degrees".
    if (automatic && geo && resolved) {
        out.comment("declination automatic: " + fixedDecimal(*resolved + geo->convergence, 3) +
                        " degrees east (IGRF), less the grid convergence " +
                        fixedDecimal(geo->convergence, 3) + " degrees at the fix",
                    about);
        out.line("*declination " + fixedDecimal(*resolved, 3) + " degrees", about);
        return;
    }
    // Case 2 (Auto with coordinates but unresolved): nothing is written, so the survey inherits
    // the head's *declination auto.
    if (automatic && geo) return;
    // Case 3 (no coordinates): a typed value is written plainly; Auto and NotSet get only a
    // comment, and their bearings stay uncorrected.
    if (!geo) {
        if (calibration.declination == Declination::Degrees) {
            out.line("*declination " + fixedDecimal(calibration.declinationDegrees, 2) + " degrees",
                     about);
        } else {
            out.comment("declination " + declinationText(calibration, false), about);
        }
        return;
    }
    // Case 4 (coordinates, typed or NotSet): NotSet counts as 0, so the bearings are turned only
    // by the grid convergence.
    const double magneticToTrue =
        calibration.declination == Declination::Degrees ? calibration.declinationDegrees : 0.0;
    out.comment((calibration.declination == Declination::Degrees
                     ? "declination " + fixedDecimal(magneticToTrue, 2) + " degrees east"
                     : std::string("declination not set: magnetic bearings taken as true")) +
                    ", less the grid convergence " + fixedDecimal(geo->convergence, 3) +
                    " degrees at the fix",
                about);
    // Example: a typed 2.5 with convergence 0.4 writes 2.100; NotSet with the same convergence
    // writes -0.400.
    out.line("*declination " + fixedDecimal(magneticToTrue - geo->convergence, 3) + " degrees",
             about);
}

void writeTripHeader(const Cave& cave, const CaveSection& section, const Trip* trip,
                     const std::optional<Georeference>& geo, const ResolvedDeclinations& automatic,
                     ProjectText& out) {
    // The header lines name the section only, with no station.
    const ProjectLine about{section.sectionId, std::nullopt};
    out.line("*date " + dateText(section.section.dateSurvey, '.'), about);
    if (!trip) {
        // A section without a trip still gets declination handling, with a default Calibration and
        // no resolved value.
        writeDeclination(Calibration{}, std::nullopt, geo, about, out);
        return;
    }
    for (const TeamMember& member : trip->team) {
        std::string line = "*team " + quoted(member.name);
        for (const std::string& role : member.roles) line += ' ' + roleWord(role);
        out.line(line, about);
    }
    if (trip->instrument) out.line("*instrument insts " + quoted(*trip->instrument), about);
    for (const std::string& note : tripNoteLines(cave, section)) out.comment(note, about);
    // A missing entry passes nullopt, which for an Auto trip with coordinates leaves it to the
    // head's *declination auto.
    const auto resolved = automatic.find(trip->id);
    writeDeclination(
        trip->calibration,
        resolved == automatic.end() ? std::nullopt : std::optional<double>(resolved->second), geo,
        about, out);
}

// Survex subtracts a zero error from each reading; an offset is added to it.
void writeCalibration(const CaveSection& section, const Trip* trip, ProjectText& out) {
    const ProjectLine about{section.sectionId, std::nullopt};
    out.line("*units tape depth left right up down metres", about);
    out.line("*units compass degrees", about);
    const Calibration calibration = trip ? trip->calibration : Calibration{};
    // The offset is negated because *calibrate subtracts its value: an offset of 0.1 writes
    // "*calibrate tape -0.100". Zero offsets for tape and compass are omitted.
    if (calibration.tapeOffset != 0.0) {
        out.line("*calibrate tape " + fixedDecimal(-calibration.tapeOffset, 3), about);
    }
    if (calibration.compassOffset != 0.0) {
        out.line("*calibrate compass " + fixedDecimal(-calibration.compassOffset, 2), about);
    }
    // Written for every block, even with a zero offset, because the -1 depth scale announced in
    // the head must appear in each survey.
    out.line("*calibrate depth " + fixedDecimal(-calibration.depthOffset, 3) + " -1", about);
}

// The caver's notes as comments: a station's on a line of its own before the
// leg that starts there, a shot's at the end of its leg.
void writeLegs(const CaveSection& cs, ProjectText& out) {
    const Section& section = cs.section;
    // appendDivingLeg must write its fields in the order this *data line names them.
    out.line("*data diving from to tape compass fromdepth todepth", {cs.sectionId, std::nullopt});
    // Station k's notes come before the leg that starts at k. With 3 shots there are stations 0 to
    // 3, and station 3's notes are written after the loop.
    const auto stationNotes = [&](std::size_t k) {
        for (const std::string& line : stationNoteLines(cs.notes, k)) {
            out.comment(line, {cs.sectionId, static_cast<int>(k)});
        }
    };
    std::string text;
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        stationNotes(k);
        const Shot& shot = section.shots[k];
        // A shot that is not a leg gets no data line, only its note if it has one; k stays its
        // station number either way.
        if (!isLeg(shot)) {
            const std::string line = shotNoteLine(cs.notes, k);
            if (!line.empty()) out.comment(line, {cs.sectionId, static_cast<int>(k)});
            continue;
        }
        text.clear();
        appendDivingLeg(text, k, shot);
        // The leg's notes follow " ; " on the same line so Survex reads them as a comment; the
        // separator is written even when both notes are empty.
        text += " ; ";
        appendShotNote(text, section, shot, ", ");
        appendCaverNote(text, cs.notes, k, ", ");
        out.line(text, {cs.sectionId, static_cast<int>(k)});
    }
    stationNotes(section.shots.size());
    // The passage block is written only when at least one leg carries passage dimensions.
    const bool anyPassage = std::any_of(section.shots.begin(), section.shots.end(),
                                        [](const Shot& s) { return isLeg(s) && hasPassage(s); });
    if (!anyPassage) return;
    out.line("*data passage station left right up down", {cs.sectionId, std::nullopt});
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        if (!isLeg(shot)) continue;
        text.clear();
        // Each passage line starts with station k, the same index the diving leg used.
        appendInteger(text, static_cast<int64_t>(k));
        appendPassageFields(text, shot);
        out.line(text, {cs.sectionId, static_cast<int>(k)});
    }
}

std::string refName(const Cave& cave, const StationRef& station) {
    const CaveSection* section = findSection(cave, station.sectionId);
    // Empty when the id matches no section; the join loop drops a join on an empty name.
    return section ? defaultStationName(section->surveyName, station.station) : std::string();
}

void writeFix(const std::string& station, double x, double y, double z, const ProjectLine& about,
              ProjectText& out) {
    // Three decimals give the coordinates to the millimetre.
    out.line("*fix " + station + ' ' + fixedDecimal(x, 3) + ' ' + fixedDecimal(y, 3) + ' ' +
                 fixedDecimal(z, 3),
             about);
}

// Every fixed point in the cave's one system (converted by PROJ from the
// system the caver typed it in).
void writeFixedPoints(const Cave& cave, const std::optional<Georeference>& geo,
                      SurvexProject& project, ProjectText& out) {
    if (cave.fixedPoints.empty()) return;
    out.line("");
    out.comment("fixed points");
    std::vector<std::string> problems;
    // Each conversion problem becomes an Error message; the fixes that were returned are still
    // written.
    const std::vector<FixedPoint> fixes = fixesInCaveSystem(cave, &problems);
    for (const std::string& problem : problems) {
        project.messages.push_back(
            {CaveMessage::Severity::Error, problem, std::nullopt, std::nullopt});
    }
    for (std::size_t f = 0; f < fixes.size(); ++f) {
        const FixedPoint& point = fixes[f];
        const CaveSection* section = findSection(cave, point.station.sectionId);
        if (!section) continue;
        const std::string name = refName(cave, point.station);
        const ProjectLine about{point.station.sectionId, point.station.station};
        // epsg 0 marks a local grid; in a georeferenced cave its numbers are used unchanged in the
        // cave's system, so the caver is warned.
        if (geo && point.epsg == 0) {
            project.messages.push_back(
                {CaveMessage::Severity::Warning,
                 name + " is fixed in a local grid while the cave has coordinates in EPSG:" +
                     std::to_string(geo->epsg) + "; its numbers were read in that system.",
                 point.station.sectionId, name});
        }
        // The fix as typed is found by id, so the caver's own numbers can be shown when conversion
        // changed the system.
        const auto typed = std::find_if(cave.fixedPoints.begin(), cave.fixedPoints.end(),
                                        [&](const FixedPoint& p) { return p.id == point.id; });
        if (typed != cave.fixedPoints.end() && typed->epsg != point.epsg) {
            out.comment(name + " typed in EPSG:" + std::to_string(typed->epsg) + " as " +
                            fixedDecimal(typed->x, 8) + ' ' + fixedDecimal(typed->y, 8) +
                            ", converted by PROJ",
                        about);
        }
        double z = point.z;
        if (point.kind == FixedPoint::Kind::WaterSurface) {
            // Depth 0 at the water surface: the station is as deep below it as
            // the diver's gauge (with the trip's offset) read there.
            const double depth = gaugeDepth(cave, *section, point.station.station);
            out.comment("water surface of a sump at " + fixedDecimal(point.z, 3) + ": " + name +
                        " is " + fixedDecimal(depth, 2) + " m below it");
            // Example: a surface at 120.000 with a gauge depth of 4.5 fixes the station at z
            // 115.500.
            z = point.z - depth;
        }
        writeFix(name, point.x, point.y, z, about, out);
        // Only fixes that are not a sump's water surface are marked *entrance.
        if (point.kind != FixedPoint::Kind::WaterSurface) out.line("*entrance " + name, about);
    }
}

// Each group of sections tied to no fixed point is placed with the first of
// its sections' station 0 at the cave's origin, at its depth below the surface: cavern
// then processes it, and it is drawn on its own.
void writeLooseGroups(const Cave& cave, const Connectivity& links, SurvexProject& project,
                      ProjectText& out) {
    // The heading is written once, before the first group, and not at all when there are no loose
    // groups.
    bool headed = false;
    for (const LooseGroup& group : looseGroups(cave, links)) {
        if (!headed) {
            out.line("");
            out.comment(links.hasFixedPoint
                            ? "sections tied to no fixed point, each group at its own origin"
                            : "no fixed point: the cave hangs from its first section's station 0");
            headed = true;
        }
        const std::string name = refName(cave, group.fix.station);
        // Each group is fixed by its first section's station 0, which is why the line is tied to
        // station 0.
        writeFix(name, group.fix.east, group.fix.north, group.fix.up,
                 {group.fix.station.sectionId, 0}, out);
        // Only the group that holds the whole cave, when there is no fixed point at all, gets the
        // Info message.
        if (group.hangsCave) {
            project.messages.push_back({CaveMessage::Severity::Info,
                                        "The cave has no fixed point: it hangs from " + name +
                                            " at the origin, at its depth below the surface.",
                                        group.fix.station.sectionId, name});
        }
    }
    // Each unconnected section gets a warning, and the whole list is copied to
    // project.unconnected.
    for (const int64_t id : links.unconnected) {
        const CaveSection* section = findSection(cave, id);
        project.messages.push_back(
            {CaveMessage::Severity::Warning,
             section->surveyName + " is joined to no fixed point: it is drawn on its own.", id,
             std::nullopt});
    }
    project.unconnected = links.unconnected;
}

}  // namespace

SurvexProject survexProject(const Cave& cave, const ResolvedDeclinations& automatic) {
    SurvexProject project;
    // A size hint of about 400 bytes per section; the text grows past it as needed.
    project.text.reserve(cave.sections.size() * 400);
    ProjectText out(project);
    const std::optional<Georeference> geo = caveGeoreference(cave);
    writeHead(cave, geo, automatic, project, out);

    for (const CaveSection& section : cave.sections) {
        const Trip* trip = tripOf(cave, section.tripId);
        out.line("");
        out.line("*begin " + section.surveyName, {section.sectionId, std::nullopt});
        // Correction comments carry a default `about` and so name no section.
        for (const std::string& line : section.corrections) out.comment("corrected: " + line);
        writeTripHeader(cave, section, trip, geo, automatic, out);
        writeCalibration(section, trip, out);
        writeLegs(section, out);
        out.line("*end " + section.surveyName, {section.sectionId, std::nullopt});
    }

    if (!cave.joins.empty()) {
        out.line("");
        out.comment("joins");
        for (const Join& join : cave.joins) {
            const std::string a = refName(cave, join.a);
            const std::string b = refName(cave, join.b);
            // A join whose ends name a missing section is dropped without a message.
            if (a.empty() || b.empty()) continue;
            // The line is tied to the join's first end only.
            out.line("*equate " + a + ' ' + b, {join.a.sectionId, join.a.station});
        }
    }
    for (const Trip& trip : cave.trips) {
        // One warning per Auto trip in a cave without coordinates, matching the "not applied" note
        // in the head.
        if (trip.calibration.declination == Declination::Auto && !geo) {
            project.messages.push_back(
                {CaveMessage::Severity::Warning,
                 "Automatic declination for the " + tripLabel(trip) +
                     " needs a fixed point with coordinates (an EPSG code): its bearings are "
                     "uncorrected.",
                 std::nullopt, std::nullopt});
        }
    }
    writeFixedPoints(cave, geo, project, out);
    // Connectivity is computed here from the cave, separately from the fixes written above.
    writeLooseGroups(cave, connectivity(cave), project, out);
    return project;
}

ProjectLine projectLine(const SurvexProject& project, int line) {
    if (line < 1 || line > static_cast<int>(project.lines.size())) return {};
    return project.lines[static_cast<std::size_t>(line - 1)];
}

}  // namespace quavin::cave
