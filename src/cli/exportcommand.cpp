// quavin export FILE.dmp... [--force] [--raw] [--library PATH] --xlsx OUT | --svx OUT | ...:
// every section of one or several saved downloads, in the workbook "Export as
// XLS" writes or in the formats of the survey processors, with the caver's
// corrections from the library unless --raw.
#include <iterator>
#include <ostream>

#include "command.h"
#include "correctedsurvey.h"
#include "library.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

// One export's parsed command line: the positional DMP paths in the order given, and one request
// per output option given.
struct Options {
    std::vector<std::string> inputs;
    // Output options may repeat, so two --csv options give two requests, written in their order on
    // the command line.
    std::vector<OutputRequest> outputs;
    Replace replace = Replace::Refuse;
    bool raw = false;
    std::optional<std::string> library;
};

Options parseOptions(const std::vector<std::string>& args) {
    std::vector<OptionSpec> specs{
        {.name = "--force"}, {.name = "--raw"}, {.name = "--library", .takesValue = true}};
    for (const std::string_view option : outputOptions()) {
        specs.push_back({.name = option, .takesValue = true, .repeatable = true});
    }
    // Unknown or malformed options throw inside parseArguments, before the missing-input and
    // missing-output checks below.
    const Arguments arguments = parseArguments(args, specs);
    Options options{arguments.positionals,
                    {},
                    arguments.has("--force") ? Replace::Force : Replace::Refuse,
                    arguments.has("--raw"),
                    arguments.value("--library")};
    // Options that name no output format, such as --force, give no format and are skipped here.
    for (const auto& [option, value] : arguments.options) {
        if (const auto format = outputFormatOf(option)) options.outputs.push_back({*format, value});
    }
    if (options.inputs.empty()) throw UsageError("missing FILE.dmp");
    if (options.outputs.empty())
        throw UsageError("missing an output (" + outputOptionsUsage() + ")");
    return options;
}

}  // namespace

std::string exportUsage() {
    return "usage: quavin export FILE.dmp... [--force] [--raw] [--library PATH] " +
           outputOptionsUsage() +
           "\n"
           "\n"
           "Writes every section of the DMP files, in the order given, to each\n"
           "requested output (at least one):\n"
           "  --xlsx  an XLSX workbook, one sheet per section\n"
           "  --svx   Survex, one *begin/*end survey per section\n"
           "  --th    Therion, one survey with a centreline per section\n"
           "  --dat   Compass, one survey per section, in decimal feet\n"
           "  --csv   one row per shot, units in the column names\n"
           "The format's extension is appended to OUT unless it already ends with\n"
           "it. OUT's folder must exist. Each file is written whole or not at all;\n"
           "one that exists is replaced only with --force.\n"
           "Sections the survey library keeps are written with the corrections made\n"
           "to them (the survey texts say in a comment what was corrected); --raw\n"
           "writes the data as downloaded. The library is --library PATH, else\n"
           "$QUAVIN_LIBRARY, else the window's.\n";
}

// Each step stops at its first error, printing one line on standard error and returning kFailure.
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = parseOptions(args);
    // Every output is checked and every input read before anything is written:
    // a bad output path or a bad file leaves no output.
    try {
        for (const OutputRequest& request : options.outputs) {
            checkOutputRequest(request, options.replace);
        }
    } catch (const SurveyFileError& error) {
        err << "quavin export: " << error.what() << '\n';
        return kFailure;
    }
    // Sections from every input are joined in input order, so the outputs number them across
    // files.
    SectionList list;
    try {
        for (const std::string& input : options.inputs) {
            DecodedFile file = decodeDmpFile(input);
            // Said before anything is written: what the outputs will lack.
            if (!file.notice.empty())
                err << "quavin export: " << input << ": " << file.notice << '\n';
            std::vector<Section>& sections = file.sections;
            // Sections are moved out of each decoded file rather than copied, because the file is
            // dropped at the end of the iteration.
            list.sections.insert(list.sections.end(), std::make_move_iterator(sections.begin()),
                                 std::make_move_iterator(sections.end()));
        }
    } catch (const SurveyFileError& error) {
        err << "quavin export: " << error.what() << '\n';
        return kFailure;
    }
    // Corrections are applied only after every input has been read, and before any output is
    // written.
    if (!options.raw) {
        try {
            // The result replaces the whole list, including the comments the survey formats write.
            // A split section adds one entry to the count printed below.
            list = correctedSurvey(std::move(list.sections), options.library);
        } catch (const LibraryError& error) {
            // A library error stops the export before any file is written; the message points to
            // --raw as the way round it.
            err << "quavin export: " << error.what() << " (--raw writes the data as downloaded)\n";
            return kFailure;
        }
    }
    // A write failure stops the remaining outputs, but files already written stay in place.
    for (const OutputRequest& request : options.outputs) {
        try {
            // The returned path is the one actually written, with the format's extension appended
            // when OUT lacked it.
            const std::string written = writeOutput(list, request, options.replace);
            out << "wrote " << list.sections.size()
                << (list.sections.size() == 1 ? " section to " : " sections to ") << written
                << '\n';
        } catch (const SurveyFileError& error) {
            err << "quavin export: " << error.what() << '\n';
            return kFailure;
        }
    }
    return kOk;
}

}  // namespace quavin::cli
