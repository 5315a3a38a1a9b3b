// quavin export FILE.dmp... --xlsx OUT | --svx OUT | --th OUT | --dat OUT | --csv OUT:
// every section of one or several saved downloads, in the workbook "Export as
// XLS" writes or in the formats of the survey processors.
#include <optional>
#include <ostream>

#include "command.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

std::string exportUsage() {
    return "usage: quavin export FILE.dmp... " + outputOptionsUsage() +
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
           "it. Each file is written whole or not at all.\n";
}

struct Options {
    std::vector<std::string> inputs;
    std::vector<OutputRequest> outputs;
};

std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto format = outputFormatOf(arg)) {
            if (i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
            options.outputs.push_back({*format, args[++i]});
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return std::nullopt;
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (options.inputs.empty() || options.outputs.empty()) return std::nullopt;
    return options;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << exportUsage();
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << exportUsage();
        return kUsage;
    }
    // Every input is read before anything is written: a bad file leaves no output.
    SectionList list;
    try {
        for (const std::string& input : options->inputs) {
            std::vector<Section> sections = readDmpSections(input);
            list.sections.insert(list.sections.end(), std::make_move_iterator(sections.begin()),
                                 std::make_move_iterator(sections.end()));
        }
    } catch (const SurveyFileError& error) {
        err << "quavin export: " << error.what() << '\n';
        return kFailure;
    }
    for (const OutputRequest& request : options->outputs) {
        try {
            const std::string written = writeOutput(list, request);
            out << "wrote " << list.sections.size()
                << (list.sections.size() == 1 ? " section to " : " sections to ") << written << '\n';
        } catch (const SurveyFileError& error) {
            err << error.what() << '\n';
            return kFailure;
        }
    }
    return kOk;
}

}  // namespace quavin::cli
