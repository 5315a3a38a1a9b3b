// quavin correct: the caver's corrections on the survey library, from the
// command line, so that they can be scripted and reviewed. The same layer the
// window edits: every correction can be listed, reverted, undone and redone.
#include <algorithm>
#include <charconv>
#include <map>
#include <ostream>

#include "command.h"
#include "correctedsurvey.h"
#include "correctionstore.h"
#include "correctionvalue.h"
#include "libraryinvocation.h"

namespace quavin::cli {
namespace {

using Kind = Correction::Kind;

// SECTION: a library section id, or ID/N for the N-th part of a split section.
struct SectionArg {
    // A non-negative section id, parsed by wholeNumber.
    int64_t id = 0;
    // 0-based part index: ID/2 is stored as 1.
    std::size_t part = 0;
};

// The whole text must parse and the value must not be negative. "-3", "12x" and "" all give
// nullopt.
std::optional<int64_t> wholeNumber(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// "17" gives {17, 0} and "17/2" gives {17, 1}. "17/0" and "17/" are refused.
SectionArg sectionArg(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto id = wholeNumber(std::string_view(text).substr(0, slash));
    std::optional<int64_t> part = int64_t{1};
    if (slash != std::string::npos) part = wholeNumber(std::string_view(text).substr(slash + 1));
    if (!id || !part || *part < 1) {
        throw UsageError("SECTION: not a section id (as quavin library list shows): " + text);
    }
    return {*id, static_cast<std::size_t>(*part - 1)};
}

// "#D" / "#D.I": a shot by its stable key; "K": the K-th shot of the section as
// corrected (from station K to K + 1).
ShotKey shotArg(const std::string& text, const CorrectedSection& part) {
    // "#4" gives {4, 0} and "#4.2" gives {4, 2}. "#-1.M" gives {-1, M}, a shot typed before the
    // first one.
    if (text.starts_with("#")) {
        const std::string_view rest = std::string_view(text).substr(1);
        const std::size_t dot = rest.find('.');
        const bool before = rest.starts_with("-1");
        const auto downloaded =
            before ? std::optional<int64_t>(0) : wholeNumber(rest.substr(0, dot));
        const auto inserted = dot == std::string_view::npos ? std::optional<int64_t>(0)
                                                            : wholeNumber(rest.substr(dot + 1));
        // For the -1 form the dot must sit right after "-1", so a bare "#-1" or "#-12" falls
        // through to the usage error.
        if (downloaded && inserted && (!before || dot == 2)) {
            return ShotKey{before ? -1 : static_cast<int>(*downloaded),
                           static_cast<int>(*inserted)};
        }
    } else if (const auto index = wholeNumber(text)) {
        // K counts only live shots and is mapped through live into shots. With 5 live shots the
        // valid numbers are 0 to 4.
        if (static_cast<std::size_t>(*index) < part.live.size()) {
            return part.shots[part.live[static_cast<std::size_t>(*index)]].key;
        }
        throw UsageError("SHOT: the section has " + std::to_string(part.live.size()) +
                         " shots (0 to " + std::to_string(part.live.size()) + " - 1): " + text);
    }
    throw UsageError("SHOT: a shot number, or #N / #N.M for a shot by its key: " + text);
}

// A zero inserted part is omitted: {4, 0} prints as "#4" and {-1, 1} as "#-1.1".
std::string keyText(const ShotKey& key) {
    std::string text = "#" + std::to_string(key.downloaded);
    if (key.inserted > 0) text += "." + std::to_string(key.inserted);
    return text;
}

std::size_t stationArg(const std::string& text, const CorrectedSection& part) {
    const auto station = wholeNumber(text);
    // Equal to live.size() is allowed because K shots have K + 1 stations. For 5 shots the
    // stations are 0 to 5.
    if (!station || static_cast<std::size_t>(*station) > part.live.size()) {
        throw UsageError("STATION: the section's stations are 0 to " +
                         std::to_string(part.live.size()) + ": " + text);
    }
    return static_cast<std::size_t>(*station);
}

// What a correction did, in one line.
std::string describe(const Correction& c) {
    const std::string shot = "shot " + keyText(c.shot);
    // The old value is shown only when the correction recorded one.
    const std::string was = c.previous.empty() ? "" : " (was " + c.previous + ")";
    switch (c.kind) {
        case Kind::SetValue:
            return shot + " " + std::string(fieldName(c.field)) + " " + c.value + was;
        case Kind::DeleteShot:
            return shot + " deleted";
        case Kind::RestoreShot:
            return shot + " restored";
        case Kind::ReverseShot:
            return shot + " reversed";
        case Kind::InsertShot:
            return shot + " typed by hand: " + c.value;
        case Kind::SplitSection:
            return "split before " + shot + ", the rest named " + c.value;
        case Kind::RenameSection:
            return "renamed " + c.value + was;
        case Kind::StationNote:
            // Station 1 is a shot's end station and 0 its start station, as set by correctionOf.
            return "note at the " + std::string(c.station == 1 ? "end" : "start") + " of " + shot +
                   ": " + (c.value.empty() ? "(none)" : c.value) + was;
        case Kind::RevertValue:
            return shot + " " + std::string(fieldName(c.field)) + " reverted to " + c.value + was;
        case Kind::RevertShot:
            return shot + " reverted";
        case Kind::RevertSection:
            return "section reverted";
    }
    // Reached only for a kind value outside the enumerators.
    return "?";
}

// The correction the words after SECTION ask for, on the part given.
Correction correctionOf(const std::vector<std::string>& words, const CorrectedSection& part,
                        std::span<const CorrectedSection> all) {
    // Requires an exact word count and throws the given usage text otherwise.
    const auto need = [&](std::size_t count, const char* usage) {
        if (words.size() != count) throw UsageError(std::string("expected ") + usage);
    };
    Correction c;
    const std::string& verb = words.at(0);
    if (verb == "rename") {
        need(2, "SECTION rename NAME");
        c.kind = Kind::RenameSection;
        // A rename is keyed to the section's first shot, or to a default key when the part has no
        // shots.
        c.shot = part.shots.empty() ? ShotKey{} : part.shots.front().key;
        c.value = words[1];
        return c;
    }
    if (verb == "split" || verb == "note") {
        need(3, verb == "split" ? "SECTION split STATION NAME" : "SECTION note STATION TEXT");
        const std::size_t station = stationArg(words[1], part);
        // Maps a station number to a shot plus a flag telling whether the station is that shot's
        // end.
        const auto ref = part.stationRef(station);
        if (!ref) throw UsageError("STATION: the section has no shots");
        c.kind = verb == "split" ? Kind::SplitSection : Kind::StationNote;
        c.shot = ref->shot;
        // A split keeps the station number, while a note keeps only which end of the shot it sits
        // on.
        c.station = verb == "split" ? static_cast<int>(station) : (ref->toStation ? 1 : 0);
        // A split is refused when the station resolves to a shot's end station.
        if (verb == "split" && ref->toStation) {
            throw UsageError("STATION: a section is split between two shots, not at its ends");
        }
        c.value = words[2];
        return c;
    }
    if (verb == "insert") {
        if (words.size() < 3) throw UsageError("expected SECTION insert AFTER FIELD=VALUE...");
        // AFTER: the shot the new one follows, or -1 before the first.
        const int after = words[1] == "-1" ? -1 : shotArg(words[1], part).downloaded;
        if (words[1] != "-1" && shotArg(words[1], part).inserted != 0) {
            throw UsageError("AFTER: a shot as downloaded (a typed one follows its own)");
        }
        std::string fields;
        // The FIELD=VALUE words are rejoined with single spaces, such as "length=3.2
        // headingIn=12".
        for (std::size_t i = 2; i < words.size(); ++i) fields += (i > 2 ? " " : "") + words[i];
        // insertion receives every part of the section, not just the one that was named.
        return insertion(all, after, fields);
    }
    // Otherwise the first word is the SHOT and the second is a verb or a field.
    if (words.size() < 2) throw UsageError("expected SECTION SHOT FIELD VALUE");
    c.shot = shotArg(words[0], part);
    const std::string& what = words[1];
    static const std::vector<std::pair<std::string, Kind>> kShotVerbs{
        {"delete", Kind::DeleteShot},
        {"restore", Kind::RestoreShot},
        {"reverse", Kind::ReverseShot}};
    // Verbs are checked before field names, and each takes exactly two words.
    for (const auto& [word, kind] : kShotVerbs) {
        if (what == word) {
            need(2, "SECTION SHOT delete|restore|reverse");
            c.kind = kind;
            return c;
        }
    }
    const std::optional<ShotField> field = fieldNamed(what);
    if (!field)
        throw UsageError(
            "FIELD: one of type, length, headingIn, headingOut, pitchIn, "
            "pitchOut, depthIn, depthOut, left, right, up, down, note: " +
            what);
    // A value is required after the field name.
    need(3, "SECTION SHOT FIELD VALUE");
    c.kind = Kind::SetValue;
    c.field = *field;
    c.value = words[2];
    return c;
}

const CorrectedSection& partOf(const std::vector<CorrectedSection>& parts,
                               const SectionArg& section) {
    // No corrected parts means the library does not know this section id.
    if (parts.empty()) {
        throw UsageError("SECTION: the library has no section " + std::to_string(section.id));
    }
    // section.part is 0-based, so ID/3 on a two-part section is refused here.
    if (section.part >= parts.size()) {
        throw UsageError("SECTION: section " + std::to_string(section.id) + " has " +
                         std::to_string(parts.size()) + " parts");
    }
    return parts[section.part];
}

int report(const CorrectionOutcome& outcome, const SectionArg& section, std::ostream& out,
           std::ostream& err) {
    // A refused correction is not a usage error: its reason goes to err and the exit code is 1.
    if (!outcome.made()) {
        err << "quavin correct: refused: " << outcome.reason << '\n';
        return kFailure;
    }
    out << "section " << section.id << ": " << describe(outcome.stored->correction) << '\n';
    return kOk;
}

int runMake(CorrectionStore& store, const std::vector<std::string>& words, std::ostream& out,
            std::ostream& err) {
    // words[0] is the SECTION and the rest describe the correction.
    if (words.size() < 2) throw UsageError("expected SECTION SHOT FIELD VALUE");
    const SectionArg section = sectionArg(words[0]);
    const std::vector<CorrectedSection> parts = store.corrected(section.id);
    const CorrectedSection& part = partOf(parts, section);
    // The whole parts list is passed because an insertion is checked against every part.
    const Correction c = correctionOf({words.begin() + 1, words.end()}, part, parts);
    return report(store.correct(section.id, c), section, out, err);
}

int runRevert(CorrectionStore& store, const std::vector<std::string>& words, std::ostream& out,
              std::ostream& err) {
    // One word reverts the section, two revert a shot, and three revert one field of that shot.
    if (words.empty() || words.size() > 3)
        throw UsageError("expected --revert SECTION [SHOT [FIELD]]");
    const SectionArg section = sectionArg(words[0]);
    const std::vector<CorrectedSection> parts = store.corrected(section.id);
    const CorrectedSection& part = partOf(parts, section);
    Correction c;
    c.kind = Kind::RevertSection;
    if (words.size() >= 2) {
        c.kind = Kind::RevertShot;
        c.shot = shotArg(words[1], part);
    }
    if (words.size() == 3) {
        const std::optional<ShotField> field = fieldNamed(words[2]);
        if (!field) throw UsageError("FIELD: not a field of a shot: " + words[2]);
        c.kind = Kind::RevertValue;
        c.field = *field;
    }
    return report(store.correct(section.id, c), section, out, err);
}

int runList(Library& library, CorrectionStore& store, const std::vector<std::string>& words,
            std::ostream& out) {
    if (words.size() > 1) throw UsageError("expected --list [SECTION]");
    std::optional<int64_t> only;
    if (!words.empty()) only = sectionArg(words[0]).id;
    // A section missing from library.sections() is printed with an empty name, because the map's
    // [] inserts one.
    std::map<int64_t, std::string> names;
    for (const LibrarySection& s : library.sections()) names[s.id] = s.name;
    // Prints one tab-separated line per stored correction, filtered to one section when SECTION is
    // given.
    for (const StoredCorrection& stored : store.history(only)) {
        out << stored.id << '\t' << stored.made.localText() << "\tsection " << stored.sectionId
            << ' ' << names[stored.sectionId] << '\t' << describe(stored.correction)
            << (stored.undone ? "\t(undone)" : "") << '\n';
    }
    return kOk;
}

int runStep(CorrectionStore& store, bool undo, std::ostream& out, std::ostream& err) {
    // Undo and redo are not tied to a section; the step itself says which section it touched.
    const std::optional<UndoStep> step = undo ? store.undo() : store.redo();
    if (!step) {
        err << "quavin correct: nothing to " << (undo ? "undo" : "redo") << '\n';
        return kFailure;
    }
    out << (undo ? "undid" : "redid") << ": section " << step->sectionId << ": "
        << describe(step->correction) << '\n';
    return kOk;
}

}  // namespace

std::string correctUsage() {
    return "usage: quavin correct [--library PATH] SECTION SHOT FIELD VALUE\n"
           "       quavin correct [--library PATH] SECTION SHOT delete|restore|reverse\n"
           "       quavin correct [--library PATH] SECTION insert AFTER FIELD=VALUE...\n"
           "       quavin correct [--library PATH] SECTION split STATION NAME\n"
           "       quavin correct [--library PATH] SECTION rename NAME\n"
           "       quavin correct [--library PATH] SECTION note STATION TEXT\n"
           "       quavin correct [--library PATH] --revert SECTION [SHOT [FIELD]]\n"
           "       quavin correct [--library PATH] --list [SECTION]\n"
           "       quavin correct [--library PATH] --undo | --redo\n"
           "\n"
           "Corrects a section kept in the survey library; the download itself never\n"
           "changes, and every export uses the corrected data (quavin export --raw\n"
           "gives it as downloaded).\n"
           "  SECTION  its id, as quavin library list shows it; ID/2 for the second\n"
           "           part of a split section\n"
           "  SHOT     its number in the section as corrected (shot K runs from station\n"
           "           K to K + 1), or #N for the N-th shot as downloaded, #N.M for the\n"
           "           M-th shot typed by hand after it (as --list shows)\n"
           "  FIELD    type, length, headingIn, headingOut, pitchIn, pitchOut, depthIn,\n"
           "           depthOut, left, right, up, down (metres, degrees) or note\n"
           "  AFTER    the shot a typed one follows (-1: before the first); its\n"
           "           fields as length=3.2 headingIn=12 ... (missing out readings take\n"
           "           the in reading)\n"
           "  note     a lead (\"A: going passage\", graded A to C) or free text; \"\"\n"
           "           removes it\n"
           "A value the instrument could not have read is refused with the reason\n"
           "(exit 1). --revert puts a value, a shot or the whole section back as\n"
           "downloaded, as a correction of its own. --undo and --redo go through the\n"
           "corrections in the order they were made, across sections.\n"
           "The library is --library PATH, else $QUAVIN_LIBRARY, else the window's.\n";
}

int runCorrect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::optional<std::string> libraryOption;
    std::vector<std::string> words;
    bool list = false;
    bool revert = false;
    bool undo = false;
    bool redo = false;
    // Arguments are parsed by hand so that non-option words beginning with a single '-' stay as
    // words.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--library" || arg.starts_with("--library=")) {
            if (libraryOption) throw UsageError("--library given twice");
            // "--library" consumes the next argument. A missing or empty path, including
            // "--library=", is refused below.
            libraryOption = arg == "--library" ? (i + 1 < args.size() ? args[++i] : "")
                                               : arg.substr(std::string("--library=").size());
            if (libraryOption->empty()) throw UsageError("--library needs a PATH");
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--revert") {
            revert = true;
        } else if (arg == "--undo") {
            undo = true;
        } else if (arg == "--redo") {
            redo = true;
        } else if (arg.starts_with("--")) {
            throw UsageError("unknown option " + arg);
        } else {
            words.push_back(arg);  // a value may begin with '-' (a depth, a pitch)
        }
    }
    // The bools add up as 0 or 1, so any two of these modes together are refused.
    if (list + revert + undo + redo > 1) {
        throw UsageError("choose one of --list, --revert, --undo, --redo");
    }
    // --undo and --redo take no words.
    if ((undo || redo) && !words.empty()) throw UsageError("unexpected argument " + words.front());
    // Without a mode flag, a SECTION must be given.
    if (!list && !revert && !undo && !redo && words.empty()) throw UsageError("missing SECTION");
    try {
        // --list only reads: it never creates a library.
        CommandLibrary service(libraryOption,
                               list ? Library::Access::ReadOnly : Library::Access::ReadWrite);
        // Runs the chosen action with the library's stores, and its exit code is returned.
        return service.wait([&](LibraryContext& c) {
            Library& library = c.library;
            CorrectionStore& store = c.corrections;
            if (list) return runList(library, store, words, out);
            if (undo || redo) return runStep(store, undo, out, err);
            if (revert) return runRevert(store, words, out, err);
            return runMake(store, words, out, err);
        });
    } catch (const LibraryError& error) {
        err << "quavin correct: " << error.what() << '\n';
        return kFailure;
    }
}

}  // namespace quavin::cli
