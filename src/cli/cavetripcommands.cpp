/*
 * Handles the trip subcommands of quavin cave: calibrate and trip. runCalibrate starts from each
 * selected trip's own calibration, overlays only the offsets given, and writes each trip with
 * setCalibration; with no --trip every trip is selected. runTrip finds one trip by id, changes the
 * team and notes on a copy, and writes that copy with updateTrip. The helpers turn the declination
 * and member option texts into their fields.
 */
#include <algorithm>
#include <ostream>
#include <set>

#include "caveprinters.h"
#include "cavesubcommands.h"
#include "command.h"

namespace quavin::cli {
namespace {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// "auto", "none" (not set) or degrees east.
void readDeclination(const std::string& text, Calibration& calibration) {
    // Only the exact lowercase words are special; any other text must be a finite number.
    if (text == "auto") {
        calibration.declination = Calibration::Declination::Auto;
    } else if (text == "none") {
        calibration.declination = Calibration::Declination::NotSet;
    } else {
        calibration.declination = Calibration::Declination::Degrees;
        calibration.declinationDegrees = numberValue("--declination", text);
    }
}

// "Ana Lima:tape,notes": a name, then the roles after a colon.
cave::TeamMember memberValue(const std::string& text) {
    // With no colon the whole text is the name and there are no roles. For "X:tape,,notes" the
    // roles are tape and notes, because empty pieces are skipped.
    cave::TeamMember member;
    const std::size_t colon = text.find(':');
    member.name = text.substr(0, colon);
    if (colon == std::string::npos) return member;
    std::size_t start = colon + 1;
    while (start <= text.size()) {
        // When no comma remains, find gives npos and min turns it into the text's end. After the
        // last piece start becomes size + 1 and the loop stops; a trailing colon pushes nothing.
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start) member.roles.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return member;
}

}  // namespace

int runCalibrate(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 5> kSpecs{{
        {.name = "--trip", .takesValue = true, .repeatable = true},
        {.name = "--declination", .takesValue = true},
        {.name = "--tape", .takesValue = true},
        {.name = "--compass", .takesValue = true},
        {.name = "--depth", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    // Trip ids come from every --trip occurrence, and the set drops duplicates.
    std::set<int64_t> trips;
    for (const auto& [option, value] : arguments.options) {
        if (option == "--trip") trips.insert(static_cast<int64_t>(indexValue(option, value)));
    }
    std::size_t changed = 0;
    for (const cave::Trip& trip : cave.trips) {
        // An empty set selects all trips.
        if (!trips.empty() && !trips.count(trip.id)) continue;
        Calibration calibration = trip.calibration;
        if (const auto v = arguments.value("--declination")) readDeclination(*v, calibration);
        if (const auto v = arguments.value("--tape"))
            calibration.tapeOffset = numberValue("--tape", *v);
        if (const auto v = arguments.value("--compass")) {
            calibration.compassOffset = numberValue("--compass", *v);
        }
        if (const auto v = arguments.value("--depth")) {
            calibration.depthOffset = numberValue("--depth", *v);
        }
        store.setCalibration(trip.id, calibration);
        out << "Trip " << trip.id << " (" << trip.date.formatDate() << "): declination "
            << declinationText(calibration) << ", tape " << fixed(calibration.tapeOffset, 2)
            << " m, compass " << fixed(calibration.compassOffset, 2) << " degrees, depth "
            << fixed(calibration.depthOffset, 2) << " m.\n";
        ++changed;
    }
    // Needs as many changes as distinct --trip ids, or at least one. With --trip 3 --trip 9 and
    // only trip 3 present, changed is 1 < 2; a cave with no trips gives 0 < 1.
    if (changed < std::max<std::size_t>(trips.size(), 1)) {
        throw CaveError(trips.empty() ? "The cave has no trips yet: add sections first."
                                      : "A --trip is not a trip of " + cave.name +
                                            " (quavin cave show lists them).");
    }
    return kOk;
}

int runTrip(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 3> kSpecs{{
        {.name = "--member", .takesValue = true, .repeatable = true},
        {.name = "--no-team"},
        {.name = "--notes", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 2, "CAVE TRIP");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    // Trips are looked up by their stored id, not by their position in the list.
    const auto tripId = static_cast<int64_t>(indexValue("TRIP", names[1]));
    const auto trip = std::find_if(cave.trips.begin(), cave.trips.end(),
                                   [&](const cave::Trip& t) { return t.id == tripId; });
    if (trip == cave.trips.end()) {
        throw CaveError("Trip " + names[1] + " is not a trip of " + cave.name +
                        " (quavin cave show lists them).");
    }
    cave::Trip changed = *trip;
    std::vector<cave::TeamMember> team;
    for (const auto& [option, value] : arguments.options) {
        if (option == "--member") team.push_back(memberValue(value));
    }
    // The team is replaced only when --member or --no-team is given. --no-team alone clears it,
    // and members win if both are given.
    if (!team.empty() || arguments.has("--no-team")) changed.team = team;
    // Notes are left as they are unless --notes is given, even as an empty string.
    if (const auto notes = arguments.value("--notes")) changed.notes = *notes;
    store.updateTrip(changed);
    out << "Trip " << changed.id << " (" << changed.date.formatDate() << "): " << teamText(changed)
        << ".\n";
    return kOk;
}

}  // namespace quavin::cli
