#include "surveyfiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "asciitext.h"
#include "compassexport.h"
#include "csvexport.h"
#include "dmpformat.h"
#include "excelexport.h"
#include "filewriter.h"
#include "survexexport.h"
#include "therionexport.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

namespace fs = std::filesystem;

struct FormatInfo {
    OutputFormat format;
    std::string_view option;
    std::string_view extension;
};

constexpr FormatInfo kFormats[] = {
    {OutputFormat::Xlsx, "--xlsx", ".xlsx"}, {OutputFormat::Svx, "--svx", ".svx"},
    {OutputFormat::Th, "--th", ".th"},       {OutputFormat::Dat, "--dat", ".dat"},
    {OutputFormat::Csv, "--csv", ".csv"},
};

const FormatInfo& infoOf(OutputFormat format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) return info;
    }
    return kFormats[0];
}

std::string exportText(const SectionList& list, OutputFormat format) {
    switch (format) {
        case OutputFormat::Svx:
            return survexText(list);
        case OutputFormat::Th:
            return therionText(list);
        case OutputFormat::Dat:
            return compassText(list);
        case OutputFormat::Csv:
            return csvText(list);
        case OutputFormat::Xlsx:
            break;
    }
    return {};
}

void writeText(const std::string& path, std::string_view text) {
    try {
        writeFileAtomically(path, text);
    } catch (const FileWriteError& error) {
        throw SurveyFileError("Error writing " + path + ": " + error.what());
    }
}

}  // namespace

std::vector<uint8_t> readDmpBytes(const std::string& path) {
    std::error_code ignored;
    if (fs::is_directory(path, ignored))
        throw SurveyFileError("cannot read " + path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SurveyFileError("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();  // an empty file is an empty download
    if (in.bad()) throw SurveyFileError("cannot read " + path + ": " + std::strerror(errno));
    try {
        return parseDmp(std::move(text).str());
    } catch (const DmpFormatError& error) {
        throw SurveyFileError(path + ": " + error.what());
    }
}

std::vector<Section> readDmpSections(const std::string& path, int currentYear) {
    return decodeSections(readDmpBytes(path), currentYear);
}

std::vector<std::string_view> outputOptions() {
    std::vector<std::string_view> options;
    for (const FormatInfo& info : kFormats) options.push_back(info.option);
    return options;
}

std::optional<OutputFormat> outputFormatOf(std::string_view option) {
    for (const FormatInfo& info : kFormats) {
        if (info.option == option) return info.format;
    }
    return std::nullopt;
}

std::string outputOptionsUsage() {
    std::string usage;
    for (const FormatInfo& info : kFormats) {
        if (!usage.empty()) usage += " | ";
        usage += std::string(info.option) + " OUT";
    }
    return usage;
}

std::string outputPath(const OutputRequest& request) {
    return withExtension(request.path, infoOf(request.format).extension);
}

void checkOutputPath(const std::string& path) {
    const auto refuse = [&](const std::string& reason) {
        throw SurveyFileError("Error writing " + path + ": " + reason);
    };
    const fs::path target(path);
    std::error_code ignored;
    if (!target.has_filename() || target.filename() == "." || target.filename() == ".." ||
        fs::is_directory(target, ignored)) {
        refuse("is a directory");
    }
    const fs::path folder = target.parent_path();
    if (folder.empty()) return;
    const fs::file_status status = fs::status(folder, ignored);
    if (!fs::exists(status)) refuse("no such folder " + folder.string());
    if (!fs::is_directory(status)) refuse("not a folder: " + folder.string());
}

void checkOutputRequest(const OutputRequest& request) {
    if (!fs::path(request.path).has_filename()) {
        throw SurveyFileError("Error writing " + request.path + ": is a directory");
    }
    checkOutputPath(outputPath(request));
}

std::string writeOutput(const SectionList& list, const OutputRequest& request) {
    checkOutputRequest(request);
    const std::string path = outputPath(request);
    if (request.format == OutputFormat::Xlsx) {
        try {
            exportAsExcel(list, path);
        } catch (const FileWriteError& error) {
            throw SurveyFileError("Error writing " + path + ": " + error.what());
        }
    } else {
        writeText(path, exportText(list, request.format));
    }
    return path;
}

std::string writeDmp(std::span<const uint8_t> bytes, const std::string& chosen) {
    if (!fs::path(chosen).has_filename()) {
        throw SurveyFileError("Error writing " + chosen + ": is a directory");
    }
    const std::string path = dmpPath(chosen);
    checkOutputPath(path);
    writeText(path, dmpText(bytes));
    return path;
}

}  // namespace quavin::cli
