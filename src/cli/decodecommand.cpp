// quavin decode FILE.dmp [--json]: the sections of a saved download.
#include <cstdio>
#include <ostream>

#include "command.h"
#include "sectionjson.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

// Each option the command takes is one row.
constexpr OptionSpec kOptions[] = {
    {.name = "--json", .repeatable = true},
};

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

std::string decodeUsage() {
    return "usage: quavin decode FILE.dmp [--json]\n"
           "\n"
           "Decodes a DMP file saved by Quavin Link and prints its sections: a table by\n"
           "default, or with --json one line of JSON with every field of every shot.\n"
           "Sections are decoded as the application does (the year byte is read\n"
           "against this computer's clock).\n";
}

int runDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments arguments = parseArguments(args, kOptions);
    const std::string path = singlePositional(arguments, "FILE.dmp");
    std::vector<Section> sections;
    try {
        sections = readDmpSections(path);
    } catch (const SurveyFileError& error) {
        err << "quavin decode: " << error.what() << '\n';
        return kFailure;
    }
    if (arguments.has("--json")) {
        out << sectionsJson(sections) << '\n';
    } else {
        printTable(sections, out);
    }
    return kOk;
}

}  // namespace quavin::cli
