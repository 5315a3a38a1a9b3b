// quavin svg FILE.dmp --section K: the sketch of one section of a saved
// download, exactly the SVG text the section card draws.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "command.h"
#include "dmpformat.h"
#include "mapsurvey.h"
#include "sectionsvg.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

constexpr const char* kSvgUsage =
    "usage: quavin svg FILE.dmp --section K\n"
    "\n"
    "Prints the SVG sketch of section K (counted from 0, in the order decoded)\n"
    "of a DMP file, exactly as the section card draws it, with no line feed at\n"
    "the end.\n";

struct Options {
    std::string path;
    std::size_t section = 0;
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
        } else if ((!arg.empty() && arg[0] == '-' && arg != "-") || havePath) {
            return std::nullopt;
        } else {
            options.path = arg;
            havePath = true;
        }
    }
    if (!havePath || !haveSection) return std::nullopt;
    return options;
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
    if (options->section >= sections.size()) {
        err << "quavin svg: " << options->path << " has " << sections.size()
            << (sections.size() == 1 ? " section" : " sections") << ", no section "
            << options->section << '\n';
        return kFailure;
    }
    MapSurvey plan;
    plan.buildMap(sections[options->section]);
    out << buildSVG(plan.buildDisplayMap());
    return out ? kOk : kFailure;
}

}  // namespace quavin::cli
