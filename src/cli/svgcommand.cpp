// quavin svg FILE.dmp --section K | --all DIR: the sketch of one section of a
// saved download, or of every section into a folder, exactly the SVG text the
// section card draws.
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "command.h"
#include "filewriter.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "surveyexport.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {.name = "--section", .takesValue = true},
    {.name = "--all", .takesValue = true},
    {.name = "--force"},
};

struct Options {
    std::string path;
    // Used only when --section was given; parseOptions lets exactly one of --section and --all
    // through.
    std::size_t section = 0;
    std::optional<std::string> allDir;
    Replace replace = Replace::Refuse;
};

Options parseOptions(const std::vector<std::string>& args) {
    const Arguments arguments = parseArguments(args, kOptions);
    Options options{singlePositional(arguments, "FILE.dmp"), 0, arguments.value("--all"),
                    arguments.has("--force") ? Replace::Force : Replace::Refuse};
    const std::optional<std::string> section = arguments.value("--section");
    if (section && options.allDir) throw UsageError("--section and --all exclude each other");
    if (!section && !options.allDir) throw UsageError("missing --section K or --all DIR");
    // indexValue parses K only after both exclusivity checks, so a bad K given together with --all
    // is reported as the conflict.
    if (section) options.section = indexValue("--section", *section);
    return options;
}

// Each call uses a fresh MapSurvey: buildMap fills it from the section, then buildDisplayMap gives
// what buildSVG renders.
std::string sketchOf(const Section& section) {
    MapSurvey plan;
    plan.buildMap(section);
    return buildSVG(plan.buildDisplayMap());
}

int writeAllSketches(std::vector<Section> sections, const std::string& dir, Replace replace,
                     std::ostream& out, std::ostream& err) {
    SectionList list{std::move(sections)};
    const std::vector<std::string> names = surveyNames(list);
    std::error_code ignored;
    // The folder must already exist. A missing path and a path that is a file get different
    // messages, and ignored swallows filesystem errors so that either test just comes out false.
    if (!std::filesystem::is_directory(dir, ignored)) {
        err << "quavin svg: "
            << (std::filesystem::exists(dir, ignored) ? "not a folder: " : "no such folder ") << dir
            << '\n';
        return kFailure;
    }
    std::vector<std::string> paths;
    // Each name becomes DIR/NAME.svg, and the write loop pairs the i-th path with the i-th
    // section.
    for (const std::string& name : names) {
        paths.push_back((std::filesystem::path(dir) / (name + ".svg")).string());
    }
    try {
        // All checked first: a sketch already there stops the command before
        // any file is written.
        for (const std::string& path : paths) checkOutputPath(path, replace);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // Each sketch is built only when its file is written. writeBytes checks the path
            // again, so a file that appears after the first pass still stops the loop, with the
            // earlier sketches already written.
            writeBytes(paths[i], sketchOf(list.sections[i]), replace);
        }
    } catch (const SurveyFileError& error) {
        err << "quavin svg: " << error.what() << '\n';
        return kFailure;
    }
    // Counts names rather than newly created files: with --force, replaced sketches count too, and
    // a download with no sections reports "wrote 0 sketches".
    out << "wrote " << names.size() << (names.size() == 1 ? " sketch to " : " sketches to ") << dir
        << '\n';
    return kOk;
}

}  // namespace

std::string svgUsage() {
    return "usage: quavin svg FILE.dmp --section K\n"
           "       quavin svg FILE.dmp --all DIR [--force]\n"
           "\n"
           "Prints the SVG sketch of section K (counted from 0, in the order decoded)\n"
           "of a DMP file, exactly as the section card draws it, with no line feed at\n"
           "the end. With --all, writes the sketch of every section into the existing\n"
           "folder DIR as NAME.svg, NAME being the survey name the survey exports use\n"
           "(the section name made safe and unique); a sketch that exists there is\n"
           "replaced only with --force.\n";
}

int runSvg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = parseOptions(args);
    std::vector<Section> sections;
    try {
        sections = readDmpSections(options.path);
    } catch (const SurveyFileError& error) {
        err << "quavin svg: " << error.what() << '\n';
        return kFailure;
    }
    // writeAllSketches takes its vector by value and moves it into a SectionList, so sections is
    // copied here.
    if (options.allDir)
        return writeAllSketches(sections, *options.allDir, options.replace, out, err);
    // K counts from 0. A file of 3 sections accepts 0 to 2, and --section 3 prints "has 3
    // sections, no section 3".
    if (options.section >= sections.size()) {
        err << "quavin svg: " << options.path << " has " << sections.size()
            << (sections.size() == 1 ? " section" : " sections") << ", no section "
            << options.section << '\n';
        return kFailure;
    }
    out << sketchOf(sections[options.section]);
    // No line feed follows the SVG; a failed stream write gives kFailure with no error line.
    return out ? kOk : kFailure;
}

}  // namespace quavin::cli
