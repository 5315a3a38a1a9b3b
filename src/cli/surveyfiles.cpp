#include "surveyfiles.h"

#include <filesystem>
#include <system_error>

#include "asciitext.h"
#include "dmpfile.h"
#include "dmpformat.h"
#include "filewriter.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, std::string_view text) {
    try {
        writeFileAtomically(path, text);
    } catch (const FileWriteError& error) {
        throw SurveyFileError("Error writing " + path + ": " + error.what());
    }
}

}  // namespace

std::vector<uint8_t> readDmpBytes(const std::string& path) {
    try {
        return readDmpFile(path);
    } catch (const DmpFileError& error) {
        if (error.reason() == DmpFileError::Reason::Malformed)
            throw SurveyFileError(path + ": " + error.what());
        throw SurveyFileError("cannot read " + path + ": " + error.what());
    }
}

std::vector<Section> readDmpSections(const std::string& path, int currentYear) {
    return decodeSections(readDmpBytes(path), currentYear);
}

std::vector<std::string_view> outputOptions() {
    std::vector<std::string_view> options;
    for (const SurveyFormatInfo& info : kSurveyFormats) options.push_back(info.option);
    return options;
}

std::optional<SurveyFormat> outputFormatOf(std::string_view option) {
    return surveyFormatOfOption(option);
}

std::string outputOptionsUsage() {
    std::string usage;
    for (const SurveyFormatInfo& info : kSurveyFormats) {
        if (!usage.empty()) usage += " | ";
        usage += std::string(info.option) + " OUT";
    }
    return usage;
}

std::string outputPath(const OutputRequest& request) {
    return withExtension(request.path, surveyFormatInfo(request.format).suffix);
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
    try {
        writeSurveyExport(list, request.format, path);
    } catch (const FileWriteError& error) {
        throw SurveyFileError("Error writing " + path + ": " + error.what());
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
