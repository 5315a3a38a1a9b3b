// quavin cave [--library PATH] list|new|add|join|unjoin|name|fix|unfix|calibrate|trip|remove|
// rename|delete|show|export|process|stations, and quavin cave --undo|--redo: caves of the
// library built, changed, processed and exported from a script, every change undoable.
#include <string.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "caveprocessing.h"
#include "cavesubcommands.h"
#include "command.h"
#include "libraryinvocation.h"

namespace quavin::cli {
namespace {

// quavin cave --undo | --redo: the latest cave edit, whichever cave, the
// window's as well as the tool's.
int runStep(CaveStore& store, bool undo, std::ostream& out, std::ostream& err) {
    // undo and redo both yield an optional step; an empty one means the history holds nothing in
    // that direction, and the step's what names the edit taken back or made again.
    const auto step = undo ? store.undo() : store.redo();
    if (!step) {
        err << "quavin cave: nothing to " << (undo ? "undo" : "redo") << ".\n";
        // An empty history is reported on err and exits with kFailure, not kOk.
        return kFailure;
    }
    out << (undo ? "Undone: " : "Redone: ") << step->what << ".\n";
    return kOk;
}

}  // namespace

// Built on each call because the format lines are joined in at run time; the result is the whole
// usage text, the subcommand lines first and then what each one does.
std::string caveUsage() {
    // The formats are listed from the export command's own table, one line per format, so the
    // usage text and the formats export accepts come from the same rows.
    const std::string formats = caveFormatsUsage();
    return "usage: quavin cave [--library PATH] list\n"
           "       quavin cave [--library PATH] new NAME\n"
           "       quavin cave [--library PATH] add CAVE (--section ID[/N] | --trip ID | "
           "--all)...\n"
           "       quavin cave [--library PATH] join CAVE STATION STATION [STATION STATION]... "
           "[--remove]\n"
           "       quavin cave [--library PATH] join CAVE --from FILE\n"
           "       quavin cave [--library PATH] unjoin CAVE (JOIN-ID | STATION STATION)\n"
           "       quavin cave [--library PATH] name CAVE STATION NAME\n"
           "       quavin cave [--library PATH] fix CAVE STATION [--altitude Z | --epsg CODE --at "
           "X,Y,Z]\n"
           "                                    [--water-surface] [--remove]\n"
           "       quavin cave [--library PATH] unfix CAVE STATION\n"
           "       quavin cave [--library PATH] calibrate CAVE [--trip ID]... [--declination "
           "auto|none|DEGREES]\n"
           "                                    [--tape M] [--compass DEGREES] [--depth M]\n"
           "       quavin cave [--library PATH] trip CAVE TRIP [--member \"NAME:ROLE,ROLE\"]... "
           "[--no-team] [--notes TEXT]\n"
           "       quavin cave [--library PATH] remove CAVE SECTION...\n"
           "       quavin cave [--library PATH] rename CAVE NEW-NAME\n"
           "       quavin cave [--library PATH] delete CAVE [--yes]\n"
           "       quavin cave [--library PATH] --undo | --redo\n"
           "       quavin cave [--library PATH] show CAVE\n"
           "       quavin cave [--library PATH] export CAVE --format FORMAT --output PATH "
           "[--scale N] [--force]\n"
           "       quavin cave [--library PATH] process CAVE\n"
           "       quavin cave [--library PATH] stations CAVE [--json]\n"
           "\n"
           "A cave joins sections of the library into one survey, closed by Survex.\n"
           "  add        library sections (quavin library list shows their ids); --trip ID\n"
           "             adds every section of the day and instrument of section ID;\n"
           "             ID/2 is the second part of a section split by quavin correct\n"
           "  join       two stations are one point: \"P04.0 P03.7\"; a station is SECTION.N\n"
           "             or the name given with name (\"\" gives it back its own); several\n"
           "             pairs, or --from FILE (two stations a line, \"#\" a comment), are\n"
           "             made together: one refused pair (named by its line) refuses all;\n"
           "             a warning when the two stations' depths as measured (with their\n"
           "             trips' depth offsets) are more than 0.5 m apart\n"
           "  unjoin     a join by its id (show lists them) or by its two stations\n"
           "  fix        a station's place: a local origin (--altitude, default 0), coordinates\n"
           "             in a coordinate system (--epsg 32633 --at 412345,5234567,812), or the\n"
           "             water surface of a sump (--water-surface: depth 0 there)\n"
           "  unfix      the station is no longer fixed (the same as fix --remove)\n"
           "  calibrate  per trip (all without --trip): declination auto (needs a fixed point\n"
           "             with --epsg), none (not set: magnetic bearings taken as true) or\n"
           "             degrees from magnetic to true north, east positive; with an --epsg\n"
           "             fixed point the grid convergence there is applied as well, so that\n"
           "             bearings point to the grid's north; offsets added to every tape,\n"
           "             compass and depth reading\n"
           "  trip       a trip's team (--member, each with its roles; replaces the team) and "
           "notes\n"
           "  remove     sections out of the cave (by their name in it, P02, or library id),\n"
           "             each with its joins, fixed points and station names, printed as\n"
           "             they go; the library keeps the sections\n"
           "  rename     the cave's new name\n"
           "  delete     the cave with its trips, joins, fixed points and station names;\n"
           "             the library keeps its sections. Without --yes it only says what\n"
           "             would go\n"
           "  --undo     takes back the latest cave edit, of any cave, made here or in the\n"
           "             window (kept in the library, so after a restart too); --redo makes\n"
           "             the latest one undone again. Corrections have their own history:\n"
           "             quavin correct --undo\n"
           "  show       the trips, sections, joins (with their ids and the depths of both\n"
           "             stations), fixed points, warnings, suggested joins\n"
           "  export     the whole cave; formats:\n" +
           formats +
           "  process    runs cavern (and extend) and prints its summary, the loops as\n"
           "             measured worst first with the legs suspected of a blunder (show\n"
           "             lists them too) and cavern's five largest traverse adjustments;\n"
           "             exits 1 with cavern's word when Survex does not close the cave\n"
           "  stations   every station (section, east, north, altitude, depth below the\n"
           "             entrance, else a sump's water surface) and every leg's ends in plan\n"
           "             and in the extended profile, as placed by processing; --json gives\n"
           "             "
           "{\"stations\":[{\"name\",\"section\",\"east\",\"north\",\"up\",\"depth\"}],\n"
           "             \"legs\":[{\"from\",\"to\",\"plan\":{\"from\":[e,n,up],\"to\":[...]},\n"
           "             \"profile\":{\"from\":[along,up],\"to\":[...]}}]} (metres)\n"
           "What a cave takes: an EPSG code PROJ knows, with coordinates inside the area\n"
           "where that system is used; a local grid within 10,000 km of its origin; an\n"
           "altitude within 12,000 m either way; a declination within 180 degrees east or\n"
           "west; a tape offset within 10 m, a compass offset within 180 degrees and a\n"
           "depth offset within 1,000 m either way; a team member's name without \"/\"\n"
           "(Therion's break between given names and surname). A cave is fixed either in a\n"
           "coordinate system or on a local grid, not both.\n"
           "A join, fixed point or name stays on its station through corrections; one whose\n"
           "station is gone (its shot deleted, or split off) is kept and shown as a warning.\n"
           "The library is --library PATH, else $QUAVIN_LIBRARY, else library.sqlite in\n"
           "Quavin Link's data folder.\n";
}

// --undo or --redo in place of a subcommand: "undo" or "redo" then, so that
// the rest goes as for a subcommand; the arguments as they were otherwise.
std::vector<std::string> stepAsSubcommand(const std::vector<std::string>& args) {
    // Works on a copy. Only the first word that is not the library option can be rewritten, and
    // every other argument is returned unchanged.
    std::vector<std::string> words = args;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // "--library PATH" also skips its value, so in "--library --undo --undo" the path is left
        // alone and only the second --undo becomes "undo".
        if (words[i] == "--library") {
            ++i;
            continue;
        }
        // The "--library=PATH" form is a single word and skips only itself.
        if (words[i].starts_with("--library=")) continue;
        // substr(2) drops the two dashes, so "--redo" becomes "redo". The loop stops at this first
        // other word whether or not it was rewritten, so an "--undo" further on, such as a --notes
        // value, stays as it is.
        if (words[i] == "--undo" || words[i] == "--redo") words[i] = words[i].substr(2);
        break;
    }
    return words;
}

int runCave(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // splitInvocation gets the rewritten words, so "--undo" reaches it as the subcommand "undo";
    // the second argument lists the accepted subcommands as words.
    const Invocation invocation = splitInvocation(
        stepAsSubcommand(args),
        "list, new, add, join, unjoin, name, fix, unfix, calibrate, trip, remove, rename, "
        "delete, show, export, process, stations, --undo or --redo");
    // "undo" and "redo" must be in this table for the rewritten forms to pass the membership check
    // below.
    static constexpr std::array<std::string_view, 19> kSubcommands{
        "list",   "new",       "add",      "join",   "unjoin", "name",   "fix",
        "unfix",  "calibrate", "trip",     "remove", "rename", "delete", "show",
        "export", "process",   "stations", "undo",   "redo"};
    const std::string& sub = invocation.subcommand;
    // "undo" and "redo" are only ever --undo and --redo.
    if ((sub == "undo" || sub == "redo") &&
        std::find(args.begin(), args.end(), "--" + sub) == args.end()) {
        throw UsageError("unknown subcommand " + sub + " (quavin cave --" + sub + ")");
    }
    // Anything after --undo or --redo is refused, naming its first word: "--undo P02" names P02.
    if ((sub == "undo" || sub == "redo") && !invocation.rest.empty()) {
        throw UsageError("--" + sub + " takes nothing else: " + invocation.rest.front());
    }
    // Checked before the library is opened, so an unknown subcommand never opens or creates one.
    if (std::find(kSubcommands.begin(), kSubcommands.end(), sub) == kSubcommands.end()) {
        throw UsageError("unknown subcommand " + sub);
    }
    try {
        // Listing and showing only read: they never create a library.
        const bool reads = sub == "list" || sub == "show" || sub == "stations";
        // The access is chosen from the subcommand name alone, before any of its arguments are
        // read; every subcommand but these three opens the library read-write.
        CommandLibrary service(invocation.library,
                               reads ? Library::Access::ReadOnly : Library::Access::ReadWrite);
        // The dispatch runs inside service.wait, with c giving the opened library and its cave
        // store; runCave returns what wait returns.
        return service.wait([&](LibraryContext& c) {
            // add is the only subcommand also given the library itself; all the others work
            // through the cave store.
            Library& library = c.library;
            CaveStore& store = c.caves;
            const auto& rest = invocation.rest;
            // Each run function receives only the words after the subcommand and parses its own
            // options from them.
            if (sub == "list") return runList(store, rest, out);
            if (sub == "new") return runNew(store, rest, out);
            if (sub == "add") return runAdd(library, store, rest, out);
            if (sub == "join") return runJoin(store, rest, out, err);
            if (sub == "unjoin") return runUnjoin(store, rest, out);
            if (sub == "unfix") return runUnfix(store, rest, out);
            if (sub == "remove") return runRemove(store, rest, out);
            if (sub == "rename") return runRename(store, rest, out);
            // join, delete, export, stations and process are also given err; the others are given
            // out alone.
            if (sub == "delete") return runDelete(store, rest, out, err);
            // Both directions share runStep, and its bool chooses which one.
            if (sub == "undo" || sub == "redo") return runStep(store, sub == "undo", out, err);
            if (sub == "name") return runName(store, rest, out);
            if (sub == "fix") return runFix(store, rest, out);
            if (sub == "calibrate") return runCalibrate(store, rest, out);
            if (sub == "trip") return runTrip(store, rest, out);
            if (sub == "show") return runShow(store, rest, out);
            if (sub == "export") return runCaveExport(store, rest, out, err);
            if (sub == "stations") return runStations(store, rest, out, err);
            // sub was checked against kSubcommands and every other name has a branch above, so
            // only "process" reaches this line.
            return runProcess(store, rest, out, err);
        });
    } catch (const StoppedBySignal& stopped) {
        // Caught outside the callback, so whichever subcommand was running is cut short; strsignal
        // supplies the signal's description for the message.
        err << "quavin cave " << sub << ": stopped (" << ::strsignal(stopped.signal)
            << "); cavern was ended and its temporary folder removed.\n";
        // The exit status is 128 plus the signal number, as shells report it, so SIGINT (2) gives
        // 130.
        return 128 + stopped.signal;
    } catch (const CaveError& error) {
        err << "quavin cave: " << error.what() << '\n';
        return kFailure;
    } catch (const LibraryError& error) {
        err << "quavin cave: " << error.what() << '\n';
        return kFailure;
    }
}

}  // namespace quavin::cli
