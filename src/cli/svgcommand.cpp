// quavin svg FILE.dmp --section K | --all DIR: the sketch of one section of a
// saved download, or of every section into a folder, exactly the SVG text the
// section card draws.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "command.h"
#include "dmpformat.h"
#include "filewriter.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "surveyexport.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

constexpr const char* kSvgUsage =
    "usage: quavin svg FILE.dmp --section K\n"
    "       quavin svg FILE.dmp --all DIR\n"
    "\n"
    "Prints the SVG sketch of section K (counted from 0, in the order decoded)\n"
    "of a DMP file, exactly as the section card draws it, with no line feed at\n"
    "the end. With --all, writes the sketch of every section into DIR (created\n"
    "when missing) as NAME.svg, NAME being the survey name the survey exports\n"
    "use (the section name made safe and unique).\n";

struct Options {
    std::string path;
    std::size_t section = 0;
    std::optional<std::string> allDir;
};

std::optional<std::size_t> parseIndex(const std::string& text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    bool havePath = false;
    bool haveSection = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--section") {
            if (haveSection || i + 1 == args.size()) return std::nullopt;
            const auto index = parseIndex(args[++i]);
            if (!index) return std::nullopt;
            options.section = *index;
            haveSection = true;
        } else if (arg == "--all") {
            if (options.allDir || i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
            options.allDir = args[++i];
        } else if ((!arg.empty() && arg[0] == '-' && arg != "-") || havePath) {
            return std::nullopt;
        } else {
            options.path = arg;
            havePath = true;
        }
    }
    if (!havePath || haveSection == options.allDir.has_value()) return std::nullopt;
    return options;
}

std::string sketchOf(const Section& section) {
    MapSurvey plan;
    plan.buildMap(section);
    return buildSVG(plan.buildDisplayMap());
}

int writeAllSketches(std::vector<Section> sections, const std::string& dir, std::ostream& out,
                     std::ostream& err) {
    SectionList list{std::move(sections)};
    const std::vector<std::string> names = surveyNames(list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = (std::filesystem::path(dir) / (names[i] + ".svg")).string();
        try {
            writeFileAtomically(path, sketchOf(list.sections[i]));
        } catch (const FileWriteError& error) {
            err << "Error writing " << path << ": " << error.what() << '\n';
            return kFailure;
        }
    }
    out << "wrote " << names.size() << (names.size() == 1 ? " sketch to " : " sketches to ")
        << dir << '\n';
    return kOk;
}

}  // namespace

int runSvg(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kSvgUsage;
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << kSvgUsage;
        return kUsage;
    }
    std::ifstream in(options->path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();  // an empty file is an empty download
    if (!in.is_open() || in.bad()) {
        err << "quavin svg: cannot read " << options->path << ": " << std::strerror(errno) << '\n';
        return kFailure;
    }
    std::vector<Section> sections;
    try {
        sections = decodeSections(parseDmp(std::move(text).str()), LocalDateTime::now().year);
    } catch (const DmpFormatError& error) {
        err << "quavin svg: " << options->path << ": " << error.what() << '\n';
        return kFailure;
    }
    if (options->allDir) return writeAllSketches(sections, *options->allDir, out, err);
    if (options->section >= sections.size()) {
        err << "quavin svg: " << options->path << " has " << sections.size()
            << (sections.size() == 1 ? " section" : " sections") << ", no section "
            << options->section << '\n';
        return kFailure;
    }
    out << sketchOf(sections[options->section]);
    return out ? kOk : kFailure;
}

}  // namespace quavin::cli
