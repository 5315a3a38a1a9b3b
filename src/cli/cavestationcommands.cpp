/*
 * Handles the station subcommands of quavin cave: join, unjoin, name, fix and unfix. Each loads
 * the cave once with store.load, turns station names into StationRefs with stationOf, and then
 * makes its change through one CaveStore call. A join or fixed point whose station is gone exists
 * only as a reference warning, so removal first matches the warning's opening text and only then
 * looks at the live joins or fixed points. runJoin resolves every pair before its single addJoins
 * call, and runUnfix re-enters runFix with --remove.
 */
#include <algorithm>
#include <optional>
#include <ostream>

#include "asciitext.h"
#include "cavecheck.h"
#include "caveplausibility.h"
#include "caveprinters.h"
#include "cavesubcommands.h"
#include "command.h"
#include "coordinatesystem.h"
#include "joinfile.h"

namespace quavin::cli {
namespace {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// The id of the join or fixed point a warning names, by how it opens
// ("join P02.0 = P01.13:"), ignoring ASCII case as station names do.
std::optional<int64_t> warnedReference(const Cave& cave, cave::ReferenceWarning::Kind kind,
                                       const std::string& opening) {
    // Warnings are scanned in order and the first of the right kind whose text opens with the
    // opening wins. A text shorter than the opening compares only itself against the whole
    // opening.
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        if (warning.kind == kind &&
            asciiLower(warning.text.substr(0, opening.size())) == asciiLower(opening)) {
            return warning.id;
        }
    }
    // No warning of that kind opens this way.
    return std::nullopt;
}

// Tries both orders of the names against the warnings, then both orders against the live joins,
// and otherwise throws. For P02.0 and P01.13 the openings are "join P02.0 = P01.13:" and "join
// P01.13 = P02.0:".
int removeJoin(CaveStore& store, int64_t caveId, const Cave& cave, const std::string& first,
               const std::string& second, std::ostream& out) {
    // A join whose station is gone is named in a warning; it goes by those names.
    for (const std::string& opening :
         {"join " + first + " = " + second + ":", "join " + second + " = " + first + ":"}) {
        if (const auto id = warnedReference(cave, cave::ReferenceWarning::Kind::Join, opening)) {
            store.removeJoin(caveId, *id);
            out << "Join removed: " << first << " and " << second << ".\n";
            return kOk;
        }
    }
    // stationOf throws its own CaveError for an unknown name, so a pair that neither a warning nor
    // the cave knows fails here, before the "not joined" message.
    const StationRef a = stationOf(cave, first);
    const StationRef b = stationOf(cave, second);
    for (const cave::Join& join : cave.joins) {
        // A join matches in either direction, and only the first match is removed.
        if ((join.a == a && join.b == b) || (join.a == b && join.b == a)) {
            store.removeJoin(caveId, join.id);
            out << "Join removed: " << first << " and " << second << ".\n";
            return kOk;
        }
    }
    throw CaveError(first + " is not joined to " + second + ".");
}

}  // namespace

// One pair, several (A B C D ...) or a file of pairs (--from FILE), made in one
// transaction: one refused pair refuses them all, naming it.
int runJoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
    static constexpr std::array<OptionSpec, 2> kSpecs{{
        {.name = "--remove"},
        {.name = "--from", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto& given = arguments.positionals;
    // given[0] is the cave and the stations follow it.
    if (given.empty()) throw UsageError("missing CAVE STATION STATION");
    const auto from = arguments.value("--from");
    // With --from the file names every pair, so the cave is the only positional allowed.
    if (from && given.size() > 1)
        throw UsageError("--from FILE gives the stations: not also " + given[1]);
    if (!from && given.size() < 3) throw UsageError("missing CAVE STATION STATION");
    // Cave plus pairs makes an odd count. For "C A B D" the size is 4, so the error names D.
    if (!from && given.size() % 2 == 0) {
        throw UsageError("stations come in pairs: " + given.back() + " has no station to join");
    }
    // --remove works on exactly one typed pair, never on a file.
    if (arguments.has("--remove") && (from || given.size() != 3)) {
        throw UsageError("--remove takes one pair of stations");
    }
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    if (arguments.has("--remove")) return removeJoin(store, caveId, cave, given[1], given[2], out);

    std::vector<JoinRequest> requests;
    if (from) {
        requests = joinsFromFile(*from);
    } else {
        // Pairs start after the cave. i = 1 gives "pair 1" and i = 3 gives "pair 2", since (3 + 1)
        // / 2 = 2.
        for (std::size_t i = 1; i + 1 < given.size(); i += 2) {
            requests.push_back({given[i], given[i + 1],
                                "pair " + std::to_string((i + 1) / 2) + " (" + given[i] + " " +
                                    given[i + 1] + ")"});
        }
    }
    // One pair needs no naming, and nothing else was refused with it.
    const bool one = !from && requests.size() == 1;
    // A lone typed pair gets the bare error. Otherwise the error is prefixed with where the
    // request came from and says nothing was joined.
    const auto refusal = [&](const JoinRequest& request, const std::string& what) {
        return one ? what : request.where + ": " + what + " Nothing was joined.";
    };
    std::vector<std::pair<StationRef, StationRef>> pairs;
    // Every station is resolved before the store is touched, so one unknown name aborts before
    // addJoins.
    for (const JoinRequest& request : requests) {
        try {
            pairs.emplace_back(stationOf(cave, request.a), stationOf(cave, request.b));
        } catch (const CaveError& error) {
            throw CaveError(refusal(request, error.what()));
        }
    }
    try {
        store.addJoins(caveId, pairs);
    } catch (const CaveJoinError& error) {
        // error.index() is a position in pairs. Each request pushed exactly one pair in order, so
        // the same index finds the refused request.
        throw CaveError(refusal(requests[error.index()], error.what()));
    }
    for (const auto& [a, b] : pairs) {
        out << "Joined: " << stationText(cave, a) << " is " << stationText(cave, b) << ".\n";
        // Reports on err any depth disagreement for the newly joined pair.
        warnOfDepths(cave, {0, a, b}, err);
    }
    return kOk;
}

// The cave is reloaded after the rename so the printed name is the new one; the copy loaded first
// still holds the old name.
int runName(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 3, "CAVE STATION NAME");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    const StationRef station = stationOf(cave, names[1]);
    store.renameStation(caveId, station, names[2]);
    out << "Station " << names[1] << " is now " << stationText(store.load(caveId), station)
        << ".\n";
    return kOk;
}

int runFix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 5> kSpecs{{
        {.name = "--epsg", .takesValue = true},
        {.name = "--at", .takesValue = true},
        {.name = "--altitude", .takesValue = true},
        {.name = "--water-surface"},
        {.name = "--remove"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 2, "CAVE STATION");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    // The warning lookup runs before stationOf, which would throw for a station that no longer
    // exists.
    if (arguments.has("--remove")) {
        const std::string opening = "fixed point at " + names[1] + ":";
        if (const auto id =
                warnedReference(cave, cave::ReferenceWarning::Kind::FixedPoint, opening)) {
            store.removeFixedPoint(caveId, *id);
            out << names[1] << " is no longer fixed.\n";
            return kOk;
        }
    }
    FixedPoint point;
    point.station = stationOf(cave, names[1]);
    if (arguments.has("--remove")) {
        for (const FixedPoint& fixed : cave.fixedPoints) {
            if (fixed.station != point.station) continue;
            store.removeFixedPoint(caveId, fixed.id);
            out << names[1] << " is no longer fixed.\n";
            return kOk;
        }
        throw CaveError(names[1] + " is not fixed.");
    }
    // --epsg requires --at.
    if (const auto epsg = arguments.value("--epsg")) {
        const auto code = cave::parseEpsgCode(*epsg);
        if (!code) throw UsageError("--epsg: not an EPSG code (a whole number, 32633): " + *epsg);
        point.epsg = *code;
        if (!arguments.has("--at")) throw UsageError("--epsg needs --at X,Y,Z");
    }
    // --at sets all three coordinates, so --altitude alongside it is refused.
    if (const auto at = arguments.value("--at")) {
        const auto [x, y, z] = pointValue("--at", *at);
        point.x = x;
        point.y = y;
        point.z = z;
        if (arguments.has("--altitude")) throw UsageError("--at gives the altitude already");
    }
    if (const auto altitude = arguments.value("--altitude")) {
        point.z = numberValue("--altitude", *altitude);
    }
    // --water-surface wins over everything. Otherwise a positive EPSG code makes coordinates, and
    // with neither the point is a local origin. For example, --epsg 32633 --at 1,2,3 gives
    // Coordinates.
    point.kind = arguments.has("--water-surface") ? FixedPoint::Kind::WaterSurface
                 : point.epsg > 0                 ? FixedPoint::Kind::Coordinates
                                                  : FixedPoint::Kind::LocalOrigin;
    store.addFixedPoint(caveId, point);
    // Misfits are computed on a fresh load so the new point is included. They are printed on out,
    // before the confirmation line.
    for (const cave::FixMisfit& misfit : cave::fixMisfits(store.load(caveId))) {
        out << "warning: " << misfit.text << '\n';
    }
    out << stationText(cave, point.station) << " fixed at " << fixed(point.x, 3) << ' '
        << fixed(point.y, 3) << ' ' << fixed(point.z, 3)
        << (point.epsg > 0 ? " in EPSG:" + std::to_string(point.epsg) : std::string(" (local)"))
        << (point.kind == FixedPoint::Kind::WaterSurface ? ", the water surface of a sump" : "")
        << ".\n";
    return kOk;
}

// The id of a join (as show lists it) or its two stations.
int runUnjoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    // Takes either CAVE JOIN-ID (2 positionals) or CAVE STATION STATION (3 positionals).
    const Arguments arguments = parseArguments(args, {});
    const auto& given = arguments.positionals;
    if (given.size() < 2) throw UsageError("missing CAVE JOIN-ID or CAVE STATION STATION");
    if (given.size() > 3) throw UsageError("unexpected argument " + given[3]);
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    if (given.size() == 3) return removeJoin(store, caveId, cave, given[1], given[2], out);
    // A join id is accepted if it belongs to a live join or to a join warning, so dangling joins
    // can be removed by id too.
    const auto joinId = static_cast<int64_t>(indexValue("JOIN-ID", given[1]));
    const bool known = std::any_of(cave.joins.begin(), cave.joins.end(),
                                   [&](const cave::Join& join) { return join.id == joinId; }) ||
                       std::any_of(cave.referenceWarnings.begin(), cave.referenceWarnings.end(),
                                   [&](const cave::ReferenceWarning& warning) {
                                       return warning.kind == cave::ReferenceWarning::Kind::Join &&
                                              warning.id == joinId;
                                   });
    if (!known) {
        throw CaveError("There is no join " + given[1] + " in " + cave.name +
                        " (quavin cave show lists them with their ids).");
    }
    store.removeJoin(caveId, joinId);
    // The confirmation text is taken from the undo entry the removal just recorded.
    out << "Done: " << store.nextUndo()->what << ".\n";
    return kOk;
}

int runUnfix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    // Delegates to runFix's --remove path, so warned and live fixed points are handled the same
    // way.
    const auto names = operands(parseArguments(args, {}), 2, "CAVE STATION");
    return runFix(store, {names[0], names[1], "--remove"}, out);
}

}  // namespace quavin::cli
