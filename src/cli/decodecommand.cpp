// quavin decode FILE.dmp [--json]: the sections of a saved download.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "command.h"
#include "dmpformat.h"
#include "sectionjson.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

constexpr const char* kDecodeUsage =
    "usage: quavin decode FILE.dmp [--json] [--year YYYY]\n"
    "\n"
    "Decodes a DMP file saved by Quavin Link and prints its sections: a table by\n"
    "default, or with --json one line of JSON with every field of every shot.\n"
    "Sections are decoded as the application does today (the year byte is read\n"
    "against this computer's clock; --year decodes as if the clock said YYYY, for\n"
    "a download read on a computer whose clock is behind). When decoding stops\n"
    "before the end of the download, one line on standard error says where and why.\n";

struct Options {
    std::string path;
    bool json = false;
    std::optional<int> year;
};

// A year from 2000 to 2099, as the instrument's year byte can say.
std::optional<int> yearOf(const std::string& text) {
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int year = std::stoi(text);
    if (year < 2000 || year > 2099) return std::nullopt;
    return year;
}

// Nothing when the arguments are not usable.
std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    bool havePath = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--year") {
            if (options.year || i + 1 == args.size()) return std::nullopt;
            options.year = yearOf(args[++i]);
            if (!options.year) return std::nullopt;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return std::nullopt;
        } else if (havePath) {
            return std::nullopt;
        } else {
            options.path = arg;
            havePath = true;
        }
    }
    if (!havePath) return std::nullopt;
    return options;
}

bool readFile(const std::string& path, std::string& text, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) {
        reason = std::strerror(errno);
        return false;
    }
    text = std::move(contents).str();
    return true;
}

// A name may hold any byte 0..127: show the unprintable ones as escapes.
std::string printableName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        }
    }
    return out;
}

void printTable(const std::vector<Section>& sections, std::ostream& out) {
    char line[160];
    std::snprintf(line, sizeof line, "%6s  %-12s  %-10s  %-16s  %5s  %10s\n", "#", "name",
                  "direction", "date", "shots", "length m");
    out << line;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        double total = 0.0;
        for (const Shot& shot : s.shots) total += shot.length;
        const LocalDateTime& d = s.dateSurvey;
        char date[40];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                      d.minute);
        std::snprintf(line, sizeof line, "%6zu  %-12s  %-10s  %-16s  %5zu  %10.2f\n", i + 1,
                      printableName(s.name).c_str(), std::string(name(s.direction)).c_str(), date,
                      s.shots.size(), total);
        out << line;
    }
    out << sections.size() << (sections.size() == 1 ? " section\n" : " sections\n");
}

}  // namespace

int runDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kDecodeUsage;
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << kDecodeUsage;
        return kUsage;
    }
    std::string text;
    std::string reason;
    if (!readFile(options->path, text, reason)) {
        err << "quavin decode: cannot read " << options->path << ": " << reason << '\n';
        return kFailure;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = parseDmp(text);
    } catch (const DmpFormatError& error) {
        err << "quavin decode: " << options->path << ": " << error.what() << '\n';
        return kFailure;
    }
    const int year = options->year.value_or(LocalDateTime::now().year);
    std::vector<Section> sections;
    const DecodeSummary summary =
        decodeTransferBuffer(bytes, year, [&sections](Section&& section, bool kept) {
            if (kept) sections.push_back(std::move(section));
        });
    const std::string stop = decodeStopLine(bytes, year, summary);
    if (!stop.empty()) err << "quavin decode: " << stop << '\n';
    if (options->json) {
        out << sectionsJson(sections) << '\n';
    } else {
        printTable(sections, out);
    }
    return kOk;
}

}  // namespace quavin::cli
