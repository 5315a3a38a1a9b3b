// quavin export FILE.dmp --xlsx OUT: the workbook of every section of a saved
// download, as "Export as XLS" writes it.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "command.h"
#include "dmpformat.h"
#include "excelexport.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

constexpr const char* kExportUsage =
    "usage: quavin export FILE.dmp --xlsx OUT\n"
    "\n"
    "Writes the sections of a DMP file into an XLSX workbook, one sheet per\n"
    "section. \".xlsx\" is appended to OUT unless it already ends with it.\n";

struct Options {
    std::string path;
    std::string xlsx;
};

std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    bool havePath = false;
    bool haveXlsx = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--xlsx") {
            if (haveXlsx || i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
            options.xlsx = args[++i];
            haveXlsx = true;
        } else if ((!arg.empty() && arg[0] == '-' && arg != "-") || havePath) {
            return std::nullopt;
        } else {
            options.path = arg;
            havePath = true;
        }
    }
    if (!havePath || !haveXlsx) return std::nullopt;
    return options;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kExportUsage;
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << kExportUsage;
        return kUsage;
    }
    std::ifstream in(options->path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();  // an empty file is an empty download
    if (!in.is_open() || in.bad()) {
        err << "quavin export: cannot read " << options->path << ": " << std::strerror(errno)
            << '\n';
        return kFailure;
    }
    SectionList list;
    try {
        list.sections = decodeSections(parseDmp(std::move(text).str()), LocalDateTime::now().year);
    } catch (const DmpFormatError& error) {
        err << "quavin export: " << options->path << ": " << error.what() << '\n';
        return kFailure;
    }
    const std::string target = xlsxPath(options->xlsx);
    try {
        exportAsExcel(list, target);
    } catch (const ExportError& error) {
        err << "Error writing " << target << ": " << error.what() << '\n';
        return kFailure;
    }
    out << "wrote " << list.sections.size()
        << (list.sections.size() == 1 ? " section to " : " sections to ") << target << '\n';
    return kOk;
}

}  // namespace quavin::cli
