#include "surveyfiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i])) return false;
    }
    return true;
}

std::string exportText(const SectionList& list, OutputFormat format) {
    switch (format) {
        case OutputFormat::Svx: return survexText(list);
        case OutputFormat::Th: return therionText(list);
        case OutputFormat::Dat: return compassText(list);
        case OutputFormat::Csv: return csvText(list);
        case OutputFormat::Xlsx: break;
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

std::vector<Section> readDmpSections(const std::string& path) {
    return decodeSections(readDmpBytes(path), LocalDateTime::now().year);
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
    const std::string_view extension = infoOf(request.format).extension;
    if (endsWithIgnoringCase(request.path, extension)) return request.path;
    return request.path + std::string(extension);
}

std::string writeOutput(const SectionList& list, const OutputRequest& request) {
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
    const std::string path = dmpPath(chosen);
    writeText(path, dmpText(bytes));
    return path;
}

}  // namespace quavin::cli
