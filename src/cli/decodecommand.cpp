// quavin decode FILE.dmp [--json] [--year YYYY]: the sections of a saved download.
#include <cstdio>
#include <ostream>
#include <string>

#include "command.h"
#include "decodenotice.h"
#include "printabletext.h"
#include "sectionjson.h"
#include "surveyfiles.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

// Each option the command takes is one row.
constexpr OptionSpec kOptions[] = {
    {.name = "--json", .repeatable = true},
    {.name = "--year", .takesValue = true},
};

// A year from 2000 to 2099, as the instrument's year byte can say; anything
// else is a usage error naming the option.
int yearValue(const std::string& text) {
    // Exactly four digits are required, so text such as " 2024", "+2024" or "20245" is rejected
    // here, although std::stoi alone would accept the first two.
    const bool digits =
        text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos;
    // Text that is not four digits becomes 0, which the range check turns into the same usage
    // error, so std::stoi never sees text it would throw on.
    const int year = digits ? std::stoi(text) : 0;
    // For example, "1999" passes the digit test but is below 2000, so it is refused with the
    // option named.
    if (year < 2000 || year > 2099)
        throw UsageError("--year: not a year from 2000 to 2099: " + text);
    return year;
}

// Prints a header row, then one fixed-width row per section, numbered from 1, then a count line.
void printTable(const std::vector<Section>& sections, std::ostream& out) {
    // A row longer than 160 bytes is cut short by snprintf rather than overflowing the buffer.
    char line[160];
    std::snprintf(line, sizeof line, "%6s  %-12s  %-10s  %-16s  %5s  %10s\n", "#", "name",
                  "direction", "date", "shots", "length m");
    out << line;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        double total = 0.0;
        // The length column is the sum of every shot's length in metres. For example, shots of 3.5
        // and 4.25 print as 7.75.
        for (const Shot& shot : s.shots) total += shot.length;
        const LocalDateTime& d = s.dateSurvey;
        char date[40];
        // Seconds are left out, so the date is exactly 16 characters and fills the %-16s column.
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                      d.minute);
        std::snprintf(line, sizeof line, "%6zu  %-12s  %-10s  %-16s  %5zu  %10.2f\n", i + 1,
                      printableName(s.name).c_str(), std::string(name(s.direction)).c_str(), date,
                      shotCount(s), total);
        out << line;
    }
    // An empty list still prints the header, then "0 sections"; one section prints "1 section".
    out << sections.size() << (sections.size() == 1 ? " section\n" : " sections\n");
}

}  // namespace

std::string decodeUsage() {
    return "usage: quavin decode FILE.dmp [--json] [--year YYYY]\n"
           "\n"
           "Decodes a DMP file saved by Quavin Link and prints its sections: a table by\n"
           "default, or with --json one line of JSON with every field of every shot.\n"
           "Sections are decoded as the application does (the year byte is read\n"
           "against this computer's clock; --year decodes as if the clock said YYYY,\n"
           "for a download read on a computer whose clock is behind). When the\n"
           "download ends inside a section, holds no sections or is damaged, one\n"
           "line on standard error says what was left out and what was kept.\n"
           "\n"
           "--json fields, values as the instrument recorded them:\n"
           "  name         the section's three characters\n"
           "  direction    SURVEY_IN or SURVEY_OUT\n"
           "  date         the section's local date and time, YYYY-MM-DDTHH:MM:SS\n"
           "  typeShot     the shot type (STD, EOC, ...)\n"
           "  length       metres\n"
           "  headingIn, headingOut   tenths of a degree (3600 a full turn)\n"
           "  pitchIn, pitchOut       tenths of a degree\n"
           "  temperature  tenths of a degree Celsius\n"
           "  hour, minute, second    the instrument's clock at the shot\n"
           "  marker       a whole number, 0 for none\n"
           "  left, right, up, down   metres to the walls; all four 0: not measured\n"
           "  depthIn, depthOut       metres, positive downwards\n"
           "Older record versions leave the fields they lack at 0 (temperature and\n"
           "time before version 3, the walls before version 4).\n";
}

int runDecode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments arguments = parseArguments(args, kOptions);
    const std::string path = singlePositional(arguments, "FILE.dmp");
    const auto yearText = arguments.value("--year");
    // Without --year, the year byte is read against this computer's current year.
    const int year = yearText ? yearValue(*yearText) : LocalDateTime::now().year;
    std::vector<uint8_t> bytes;
    // Only SurveyFileError is turned into an error line and a failure code; anything else thrown
    // goes to the caller.
    try {
        bytes = readDmpBytes(path);
    } catch (const SurveyFileError& error) {
        err << "quavin decode: " << error.what() << '\n';
        return kFailure;
    }
    // The notice is non-empty only when decoding left something out. The sections that were kept
    // are still printed.
    const auto [sections, notice] = decodeDownload(bytes, year);
    // The notice goes to standard error, so standard output holds only the table or the JSON.
    if (!notice.empty()) err << "quavin decode: " << path << ": " << notice << '\n';
    // --json is repeatable, so giving it twice changes nothing.
    if (arguments.has("--json")) {
        out << sectionsJson(sections) << '\n';
    } else {
        printTable(sections, out);
    }
    return kOk;
}

}  // namespace quavin::cli
