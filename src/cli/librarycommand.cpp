// quavin library [--library PATH] list|import|remove|export|check: the survey
// library from the command line. The library is the window's unless
// --library or QUAVIN_LIBRARY names another.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>

#include "command.h"
#include "correctionstore.h"
#include "decodenotice.h"
#include "library.h"
#include "libraryinvocation.h"
#include "numbertext.h"
#include "printabletext.h"
#include "sectionjson.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

// The group heading of a section is its instrument's name ("Quavin" when only the serial is known)
// and serial, else the file it came from, else "unknown". Each text is passed through
// printableText for the terminal.
std::string instrumentOf(const LibrarySection& s) {
    if (s.instrumentSerial || s.instrumentName) {
        return printableText(s.instrumentName.value_or("Quavin") +
                             (s.instrumentSerial ? " " + *s.instrumentSerial : std::string()));
    }
    return s.sourcePath ? "file " + printableText(*s.sourcePath) : std::string("unknown");
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            // c is below 0x20 here, so it fits four hex digits, and 8 bytes hold the six
            // characters and the terminator.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// A missing value becomes the JSON literal null rather than an empty string.
std::string jsonOptional(const std::optional<std::string>& text) {
    return text ? jsonString(*text) : "null";
}

// Writes one object, {"sections":[...]}, on a single line ending in a newline. The first flag
// keeps a comma off the front of the first section.
void printJson(const std::vector<LibrarySection>& sections, std::ostream& out) {
    out << "{\"sections\":[";
    bool first = true;
    for (const LibrarySection& s : sections) {
        if (!first) out << ',';
        first = false;
        // Only the first 19 characters of formatIsoMillis are written as the date. Lengths and
        // depths go through metresText, and the flags are written as JSON true or false.
        out << "{\"id\":" << s.id << ",\"name\":" << jsonString(s.name) << ",\"date\":\""
            << s.date.formatIsoMillis().substr(0, 19)
            << "\",\"shots\":" << shotCount(s.shots, s.endMark)
            << ",\"length\":" << metresText(s.length) << ",\"minDepth\":" << metresText(s.minDepth)
            << ",\"maxDepth\":" << metresText(s.maxDepth) << ",\"versions\":" << s.versions
            << ",\"new\":" << (s.isNew ? "true" : "false")
            << ",\"incomplete\":" << (s.onlyIncomplete ? "true" : "false")
            << ",\"instrumentSerial\":" << jsonOptional(s.instrumentSerial)
            << ",\"instrumentName\":" << jsonOptional(s.instrumentName)
            << ",\"source\":" << jsonOptional(s.sourcePath) << '}';
    }
    out << "]}\n";
}

// Grouped by instrument and by day, newest first, as the Library tab shows them.
void printTable(const std::vector<LibrarySection>& sections, std::ostream& out) {
    std::vector<const LibrarySection*> ordered;
    for (const LibrarySection& s : sections) ordered.push_back(&s);
    // Only the instrument is compared. stable_sort keeps the order library.sections() gives within
    // each instrument, which chosenSections treats as newest first. instrumentOf is recomputed for
    // every comparison.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return instrumentOf(*a) < instrumentOf(*b);
    });
    std::string instrument;
    std::string day;
    for (const LibrarySection* s : ordered) {
        // A heading is printed when the instrument changes. day is cleared so the new group prints
        // its first day heading even when it equals the last group's.
        if (instrumentOf(*s) != instrument) {
            instrument = instrumentOf(*s);
            day.clear();
            out << instrument << '\n';
        }
        // A day heading is printed whenever formatDate's text differs from the previous section's
        // within the same instrument.
        if (s->date.formatDate() != day) {
            day = s->date.formatDate();
            out << "  " << day << '\n';
        }
        // One tab-separated row: the id, the name, five characters from position 11 of
        // formatIsoMillis, the shots as shotCount gives them with the end mark, and the length and
        // depths to two decimals.
        out << "    " << s->id << '\t' << printableName(s->name) << '\t'
            << s->date.formatIsoMillis().substr(11, 5) << '\t' << shotCount(s->shots, s->endMark)
            << " shots\t" << fixedDecimal(s->length, 2) << " m\tdepth "
            << fixedDecimal(s->minDepth, 2) << " to " << fixedDecimal(s->maxDepth, 2) << " m";
        if (s->versions > 1) out << "\t" << s->versions << " versions";
        if (s->isNew) out << "\tnew";
        if (s->onlyIncomplete) out << "\tfrom an incomplete download";
        out << '\n';
    }
}

// The downloads, latest first, with the id `remove` takes.
void printDownloads(const std::vector<LibraryDownload>& downloads, std::ostream& out) {
    // Each row names its source: the file when sourcePath is set, else the instrument, worded as
    // instrumentOf does it.
    for (const LibraryDownload& d : downloads) {
        std::string from = "file " + printableText(d.sourcePath.value_or(""));
        if (!d.sourcePath) {
            from = printableText(d.instrumentName.value_or("Quavin") +
                                 (d.instrumentSerial ? " " + *d.instrumentSerial : ""));
        }
        out << d.id << '\t' << d.made.localText() << '\t' << from << '\t' << d.sections
            << (d.sections == 1 ? " section" : " sections") << ", " << d.newSections << " new";
        // A download that is not whole is flagged incomplete.
        if (!d.whole) out << "\tincomplete";
        out << '\n';
    }
}

// list takes only flags. --downloads is tested first, so --new and --json have no effect alongside
// it.
int runList(Library& library, const std::vector<std::string>& args, std::ostream& out) {
    constexpr std::array specs{OptionSpec{.name = "--new"}, OptionSpec{.name = "--json"},
                               OptionSpec{.name = "--downloads"}};
    const Arguments arguments = parseArguments(args, specs);
    if (!arguments.positionals.empty())
        throw UsageError("unexpected argument " + arguments.positionals.front());
    if (arguments.has("--downloads")) {
        printDownloads(library.downloads(), out);
        return kOk;
    }
    std::vector<LibrarySection> sections = library.sections();
    // --new keeps the sections marked isNew, and --json or the table then shows only those.
    if (arguments.has("--new")) {
        std::erase_if(sections, [](const LibrarySection& s) { return !s.isNew; });
    }
    if (arguments.has("--json")) {
        printJson(sections, out);
    } else {
        printTable(sections, out);
    }
    return kOk;
}

// Why a file to import is refused before it is opened: a pipe would block
// the import, a device never end. Empty for a regular file, a folder or a
// missing one (reading it says why).
std::string specialFileReason(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes. A path stat cannot read
    // returns empty too, leaving only something that exists and is neither file nor folder to be
    // refused.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return {};  // reading it says why, or reads it
    }
    return "not a regular file (a pipe, a device or a socket)";
}

// Imports each FILE in turn. A failing file sets the exit status to kFailure and the loop goes on,
// except after a LibraryError of a kind other than Unavailable.
int runImport(Library& library, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
    const Arguments arguments = parseArguments(args, {});
    if (arguments.positionals.empty()) throw UsageError("missing FILE.dmp");
    // Progress is drawn only when stderr is a terminal. \r returns to the start of the line and
    // \x1b[K erases to its end, so each file overwrites the last, and every later message clears
    // that line first.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // The current year is taken once for the whole run. It is given to decodeDownload and kept as
    // each input's decodeYear.
    const int year = LocalDateTime::now().year;
    const std::size_t count = arguments.positionals.size();
    int status = kOk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& file = arguments.positionals[i];
        if (terminal)
            err << "\rimporting " << (i + 1) << "/" << count << ": " << file << "\x1b[K"
                << std::flush;
        try {
            if (const std::string why = specialFileReason(file); !why.empty()) {
                if (terminal) err << "\r\x1b[K";
                err << "quavin library import: " << file << ": " << why << "; not kept\n";
                status = kFailure;
                continue;
            }
            // The bytes are read once, decoded here for the check, then handed to the library as
            // the input's bytes.
            const std::vector<uint8_t> bytes = readDmpBytes(file);
            // A file with no whole section is no download: it is named and
            // not kept. A cut one keeps its whole sections, with the warning.
            const DecodedDownload decoded = decodeDownload(bytes, year);
            // The decoder's notice is the reason shown; the file counts as a failure, but the next
            // file is still tried.
            if (decoded.sections.empty()) {
                if (terminal) err << "\r\x1b[K";
                err << "quavin library import: " << file << ": " << decoded.notice
                    << "; not kept\n";
                status = kFailure;
                continue;
            }
            if (!decoded.notice.empty()) {
                if (terminal) err << "\r\x1b[K";
                err << "quavin library import: " << file << ": " << decoded.notice << '\n';
            }
            DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = year;
            // The source is stored as an absolute path, so it names the file whatever the working
            // folder was.
            input.sourcePath =
                QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
            const ImportResult result = library.importDownload(input);
            if (terminal) err << "\r\x1b[K";
            // Results go to out and problems to err, so a script can read the kept counts alone.
            out << file << ": " << keptText(result) << '\n';
        } catch (const SurveyFileError& error) {
            if (terminal) err << "\r\x1b[K";
            err << "quavin library import: " << error.what() << '\n';
            status = kFailure;
        } catch (const LibraryError& error) {
            if (terminal) err << "\r\x1b[K";
            err << "quavin library import: " << file << ": " << error.what() << '\n';
            status = kFailure;
            // An Unavailable error ends only this file. Any other kind stops the loop, and the
            // files after it are not tried.
            if (error.kind() != LibraryError::Kind::Unavailable) break;
        }
    }
    return status;
}

// Removes one download, by the id list --downloads shows, and reports how many sections and
// versions went with it.
int runRemove(Library& library, const std::vector<std::string>& args, std::ostream& out) {
    const Arguments arguments = parseArguments(args, {});
    const std::string id = singlePositional(arguments, "ID");
    // indexValue parses the ID text as a number, and the cast makes it the library's 64-bit id.
    const auto downloadId = static_cast<int64_t>(indexValue("ID", id));
    const RemovedDownload removed = library.removeDownload(downloadId);
    out << "removed download " << downloadId << ": " << removed.sectionsRemoved
        << (removed.sectionsRemoved == 1 ? " section" : " sections")
        << " that no other download had";
    // Versions are mentioned only when some went, in the singular or plural as counted.
    if (removed.versionsRemoved > 0) {
        out << ", " << removed.versionsRemoved
            << (removed.versionsRemoved == 1 ? " version" : " versions")
            << " of sections that stay";
    }
    out << '\n';
    return kOk;
}

// --section ID, --day YYYY-MM-DD, --new or --all, in list order.
std::vector<int64_t> chosenSections(Library& library, const Arguments& arguments) {
    // All sections are read so that an unknown --section id can be refused rather than skipped.
    const std::vector<LibrarySection> sections = library.sections();
    std::set<int64_t> ids;
    std::set<std::string> days;
    // Options are read in the order given, and repeats collapse in the sets, so --section 4
    // --section 4 chooses section 4 once.
    for (const auto& [option, value] : arguments.options) {
        if (option == "--section") ids.insert(static_cast<int64_t>(indexValue(option, value)));
        if (option == "--day") days.insert(value);
    }
    const bool all = arguments.has("--all");
    const bool fresh = arguments.has("--new");
    // With no way of choosing, nothing is exported: an empty choice is a usage error, not a
    // request for every section.
    if (!all && !fresh && ids.empty() && days.empty()) {
        throw UsageError("choose sections: --section ID, --day YYYY-MM-DD, --new or --all");
    }
    std::vector<int64_t> chosen;
    std::set<int64_t> known;
    // Walking backwards gives oldest first, since sections() lists newest first. A section that
    // several options match is still pushed once.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {  // oldest first
        known.insert(it->id);
        // A section is chosen when any one option matches it. A --day value matches only when it
        // equals formatDate's text exactly.
        if (all || (fresh && it->isNew) || ids.count(it->id) || days.count(it->date.formatDate())) {
            chosen.push_back(it->id);
        }
    }
    // Ids are checked after the walk, once every id is known. A --day that matches nothing is not
    // an error and chooses nothing.
    for (const int64_t id : ids) {
        if (!known.count(id)) throw UsageError("--section: no section " + std::to_string(id));
    }
    return chosen;
}

// Gathers the chosen sections, applies corrections unless --raw is given, checks every output,
// then writes each one.
int runExport(Library& library, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
    std::vector<OptionSpec> specs{
        {.name = "--section", .takesValue = true, .repeatable = true},
        {.name = "--day", .takesValue = true, .repeatable = true},
        {.name = "--version", .takesValue = true, .repeatable = true},
        {.name = "--new"},
        {.name = "--all"},
        {.name = "--force"},
        {.name = "--raw"},
    };
    // Every output format option takes a path and may repeat, so several files can be written in
    // one run.
    for (const std::string_view option : outputOptions()) {
        specs.push_back({.name = option, .takesValue = true, .repeatable = true});
    }
    const Arguments arguments = parseArguments(args, specs);
    if (!arguments.positionals.empty())
        throw UsageError("unexpected argument " + arguments.positionals.front());
    std::vector<OutputRequest> outputs;
    for (const auto& [option, value] : arguments.options) {
        // Only options that outputFormatOf recognises become outputs, kept in the order given.
        if (const auto format = outputFormatOf(option)) outputs.push_back({*format, value});
    }
    if (outputs.empty()) throw UsageError("missing an output (" + outputOptionsUsage() + ")");
    const Replace replace = arguments.has("--force") ? Replace::Force : Replace::Refuse;
    SectionList list;
    // --version sections come first in the list, each looked up by its version id. An unknown id
    // is a usage error.
    if (arguments.has("--version")) {
        for (const auto& [option, value] : arguments.options) {
            if (option != "--version") continue;
            auto section = library.version(static_cast<int64_t>(indexValue(option, value)));
            if (!section) throw UsageError("--version: no section version " + value);
            list.sections.push_back(std::move(*section));
        }
    }
    // Sections chosen by id, day, --new or --all are added after the versions. With no choosing
    // option at all the list is still empty, so chosenSections is called and throws the usage
    // error naming the choices.
    if (arguments.has("--section") || arguments.has("--day") || arguments.has("--new") ||
        arguments.has("--all") || list.sections.empty()) {
        const std::vector<int64_t> ids = chosenSections(library, arguments);
        std::vector<Section> sections = library.sectionsById(ids);
        list.sections.insert(list.sections.end(), std::make_move_iterator(sections.begin()),
                             std::make_move_iterator(sections.end()));
    }
    // Corrections are applied to the whole list at once, and the returned list replaces the one
    // built here.
    if (!arguments.has("--raw")) {
        list = CorrectionStore(library).correctedList(std::move(list.sections));
    }
    // Every output is checked before any is written, so one refused request stops the export
    // before a file is touched.
    for (const OutputRequest& request : outputs) {
        try {
            checkOutputRequest(request, replace);
        } catch (const SurveyFileError& error) {
            err << error.what() << '\n';
            return kFailure;
        }
    }
    // A write that fails stops the remaining outputs; the files already written stay.
    for (const OutputRequest& request : outputs) {
        try {
            const std::string written = writeOutput(list, request, replace);
            out << "wrote " << list.sections.size()
                << (list.sections.size() == 1 ? " section to " : " sections to ") << written
                << '\n';
        } catch (const SurveyFileError& error) {
            err << error.what() << '\n';
            return kFailure;
        }
    }
    return kOk;
}

int runCheck(Library& library, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
    const Arguments arguments = parseArguments(args, {});
    if (!arguments.positionals.empty())
        throw UsageError("unexpected argument " + arguments.positionals.front());
    const LibraryCheck report = library.check();
    // A failed integrity check ends the report at once, so the counts and the decode comparison
    // are not printed.
    if (report.integrity.empty()) {
        out << "integrity: ok\n";
    } else {
        for (const std::string& line : report.integrity) err << "integrity: " << line << '\n';
        return kFailure;
    }
    out << report.downloads << " downloads, " << report.sections << " sections (" << report.versions
        << " versions), " << report.shots << " shots, " << report.caves << " caves\n";
    for (const std::string& problem : report.problems) err << "problem: " << problem << '\n';
    // Problems are listed first. clean() decides the exit status, and the success lines are
    // printed only when it holds.
    if (!report.clean()) return kFailure;
    out << "every section and download matches its raw bytes\n"
        << "every cave's sections, trips, joins, fixed points and names are there, and its "
           "edit history reads back\n";
    return kOk;
}

}  // namespace

// The options in the export line come from outputOptionsUsage, the same source runExport builds
// its output options from.
std::string libraryUsage() {
    return "usage: quavin library [--library PATH] list [--new] [--json] [--downloads]\n"
           "       quavin library [--library PATH] import FILE.dmp...\n"
           "       quavin library [--library PATH] remove ID\n"
           "       quavin library [--library PATH] export (--section ID | --day YYYY-MM-DD |\n"
           "                      --version VID | --new | --all)... [--force] [--raw] " +
           outputOptionsUsage() +
           "\n"
           "       quavin library [--library PATH] check\n"
           "\n"
           "The survey library keeps every download and each section once.\n"
           "  list     the sections, grouped by instrument and day, newest first;\n"
           "           --new only those the latest download brought; --json for scripts\n"
           "           --downloads lists the downloads instead, with their ids\n"
           "  import   keeps saved downloads; a file with no whole section is named and\n"
           "           not kept (exit 1), a cut one keeps its whole sections\n"
           "  remove   removes download ID (list --downloads): its sections go unless\n"
           "           another download has them; refused while one that would go is\n"
           "           in a cave or has corrections\n"
           "  export   writes the chosen sections as quavin export does (--version\n"
           "           takes an earlier version of a section that grew; a file that\n"
           "           exists is replaced only with --force; the corrections made to\n"
           "           the sections are applied, --raw gives them as downloaded)\n"
           "  check    SQLite's integrity check, the counts, and every section and\n"
           "           download decoded again from its raw bytes and compared\n"
           "The library is --library PATH, else $QUAVIN_LIBRARY, else library.sqlite in\n"
           "Quavin Link's data folder. list, export and check only read it (a library\n"
           "on a read-only disk will do) and never create one.\n";
}

// Splits off --library and the subcommand, opens the library, and runs the subcommand inside the
// service's wait.
int runLibrary(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Invocation invocation = splitInvocation(args, "list, import, remove, export or check");
    static const std::array<std::string_view, 5> kSubcommands{"list", "import", "remove", "export",
                                                              "check"};
    // The subcommand is checked before the library is opened, so a mistyped one never opens or
    // creates a library.
    if (std::find(kSubcommands.begin(), kSubcommands.end(), invocation.subcommand) ==
        kSubcommands.end()) {
        throw UsageError("unknown subcommand " + invocation.subcommand);
    }
    try {
        const std::string& sub = invocation.subcommand;
        // Only import and remove open the library read-write. The others open it read-only, which
        // never creates it.
        const bool writes = sub == "import" || sub == "remove";
        CommandLibrary service(invocation.library,
                               writes ? Library::Access::ReadWrite : Library::Access::ReadOnly);
        // The value the subcommand's run function returns inside wait is returned as the exit
        // status.
        return service.wait([&](LibraryContext& c) {
            Library& library = c.library;
            if (sub == "list") return runList(library, invocation.rest, out);
            if (sub == "import") return runImport(library, invocation.rest, out, err);
            if (sub == "remove") return runRemove(library, invocation.rest, out);
            if (invocation.subcommand == "export")
                return runExport(library, invocation.rest, out, err);
            return runCheck(library, invocation.rest, out, err);
        });
    } catch (const LibraryError& error) {
        err << "quavin library: " << error.what() << '\n';
        return kFailure;
    }
}

}  // namespace quavin::cli
