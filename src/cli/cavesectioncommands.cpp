/*
 * Runs the cave subcommands that change what the store holds: list, new, add, remove, rename and
 * delete. add collects library section ids from --section, --trip and --all, plus split parts
 * written ID/N, and sends them all to addParts in one call. remove resolves every named section
 * against the loaded cave before removing any, then reports what went with each. delete refuses
 * without --yes and says what it would take.
 */
#include <algorithm>
#include <ostream>

#include "asciitext.h"
#include "caveprinters.h"
#include "cavesubcommands.h"
#include "command.h"

namespace quavin::cli {
namespace {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// "ID/N": the N-th part of a section split by a correction (ID/1 is the section).
SectionPart sectionPartValue(const std::string& text) {
    // Called only for text containing a slash; both sides must pass indexValue.
    const std::size_t slash = text.find('/');
    const auto id = static_cast<int64_t>(indexValue("--section", text.substr(0, slash)));
    const std::size_t part = indexValue("--section", text.substr(slash + 1));
    if (part < 1) throw UsageError("--section: parts count from 1 (ID/2 is the second): " + text);
    // Parts are stored counting from 0: "12/2" becomes {12, 1}, and "12/1" is part 0, the section
    // itself.
    return {id, static_cast<int>(part - 1)};
}

// A section of the cave by its name there ("P02"), else by its library id.
const cave::CaveSection& sectionOf(const Cave& cave, const std::string& text) {
    for (const cave::CaveSection& section : cave.sections) {
        // Names match ignoring ASCII case, so "p02" finds P02, and a name match wins over an id.
        if (asciiLower(section.surveyName) == asciiLower(text)) return section;
    }
    // Only non-empty, all-digit text is tried as an id, compared with sectionId's decimal text, so
    // "012" does not match 12.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        for (const cave::CaveSection& section : cave.sections) {
            if (std::to_string(section.sectionId) == text) return section;
        }
    }
    throw CaveError("There is no section " + text + " in " + cave.name +
                    " (quavin cave show lists its sections).");
}

}  // namespace

int runList(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    operands(parseArguments(args, {}), 0, "");
    const auto caves = store.caves();
    // With no caves the hint prints and the loop below prints nothing.
    if (caves.empty()) out << "No caves yet: quavin cave new NAME makes one.\n";
    for (const CaveListing& c : caves) {
        out << c.name << "  (" << c.sections << " sections, " << c.trips << " trips)\n";
    }
    return kOk;
}

int runNew(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 1, "NAME");
    store.createCave(names[0]);
    out << "Cave \"" << names[0] << "\" made: add sections with quavin cave add.\n";
    return kOk;
}

int runAdd(Library& library, CaveStore& store, const std::vector<std::string>& args,
           std::ostream& out) {
    static constexpr std::array<OptionSpec, 3> kSpecs{{
        {.name = "--section", .takesValue = true, .repeatable = true},
        {.name = "--trip", .takesValue = true, .repeatable = true},
        {.name = "--all"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    std::vector<int64_t> ids;
    std::vector<SectionPart> parts;  // parts split off a section: ID/2, ID/3 ...
    for (const auto& [option, value] : arguments.options) {
        if (option == "--all") continue;
        // A --section value with a slash names a split part; one without names a whole section.
        if (option == "--section" && value.find('/') != std::string::npos) {
            parts.push_back(sectionPartValue(value));
            continue;
        }
        const auto id = static_cast<int64_t>(indexValue(option, value));
        if (option == "--section") ids.push_back(id);
        if (option == "--trip") {
            // --trip ID expands to every section of that trip. An empty answer means the id named
            // no section in the library.
            const std::vector<int64_t> trip = store.tripOf(id);
            if (trip.empty()) throw CaveError("There is no section " + value + " in the library.");
            ids.insert(ids.end(), trip.begin(), trip.end());
        }
    }
    if (arguments.has("--all")) {
        const auto sections = library.sections();
        // --all appends every library section, in the reverse of the order sections() gives, after
        // any ids from the options.
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) ids.push_back(it->id);
    }
    if (ids.empty() && parts.empty()) {
        throw UsageError("choose sections: --section ID, --trip ID or --all");
    }
    // Whole sections join the list as part 0, after any ID/N parts; the list is not deduplicated
    // here. addParts returns how many were added and how many were already there.
    for (const int64_t id : ids) parts.push_back({id, 0});
    const CaveAddResult added = store.addParts(caveIdOf(store, names[0]), parts);
    out << "Added " << added.added << " sections to " << names[0] << " (" << added.newTrips
        << " new trips)";
    if (added.alreadyThere > 0) out << "; " << added.alreadyThere << " were already there";
    out << ".\n";
    return kOk;
}

// Each section is an edit of its own; every one named is found before any goes.
int runRemove(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    // Positionals are read directly, so any number of sections may follow the cave.
    const auto& given = parseArguments(args, {}).positionals;
    if (given.size() < 2) throw UsageError("missing CAVE SECTION");
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    std::vector<int64_t> sections;
    for (std::size_t i = 1; i < given.size(); ++i) {
        // sectionOf throws on an unknown section before anything is removed. A section named
        // twice, by name and by id, is removed once.
        const int64_t id = sectionOf(cave, given[i]).sectionId;
        if (std::find(sections.begin(), sections.end(), id) == sections.end()) {
            sections.push_back(id);
        }
    }
    for (const int64_t id : sections) {
        // The removal summary is taken before removeSection runs; the report below is built from
        // it.
        const SectionRemoval removal = store.sectionRemoval(caveId, id);
        store.removeSection(caveId, id);
        out << "Removed " << removal.section << " from " << cave.name
            << " (it stays in the library)";
        const bool alone =
            removal.joins.empty() && removal.fixedPoints.empty() && removal.stationNames.empty();
        // With nothing attached the line just ends; otherwise only the non-empty groups are listed
        // below it.
        out << (alone ? ".\n" : "; with it went\n");
        listWhatWent("joins", removal.joins, out);
        listWhatWent("fixed points", removal.fixedPoints, out);
        listWhatWent("station names", removal.stationNames, out);
    }
    return kOk;
}

int runRename(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 2, "CAVE NEW-NAME");
    const int64_t caveId = caveIdOf(store, names[0]);
    const std::string old = store.load(caveId).name;
    store.renameCave(caveId, names[1]);
    // The new name is read back from the store after renaming, not taken from the argument.
    out << "Cave \"" << old << "\" is now \"" << store.load(caveId).name << "\".\n";
    return kOk;
}

// Asked first: without --yes it says what would go and deletes nothing.
int runDelete(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
    static constexpr std::array<OptionSpec, 1> kSpecs{{{.name = "--yes"}}};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    // Counts what deleting takes; sections are counted apart because they stay in the library.
    const std::string what =
        counted(cave.trips.size(), "trip", "trips") + " (with their teams, notes and " +
        "calibration), " + counted(cave.joins.size(), "join", "joins") + ", " +
        counted(cave.fixedPoints.size(), "fixed point", "fixed points") + " and " +
        counted(cave.stationNames.size(), "station name", "station names");
    const std::string sections = counted(cave.sections.size(), "section", "sections");
    // Without --yes nothing changes and the command returns kFailure, so a script can tell that
    // nothing was deleted.
    if (!arguments.has("--yes")) {
        err << "quavin cave: deleting \"" << cave.name << "\" deletes its " << what << "; its "
            << sections << " stay in the library. Nothing was deleted: add --yes to delete it.\n";
        return kFailure;
    }
    store.deleteCave(caveId);
    out << "Cave \"" << cave.name << "\" deleted with its " << what << "; its " << sections
        << " stay in the library (quavin cave --undo brings it back).\n";
    return kOk;
}

}  // namespace quavin::cli
