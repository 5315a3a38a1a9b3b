/*
 * Wraps the DMP reader, the decoders and the file writers so that every failure reaches the
 * commands as a SurveyFileError holding the whole message line. Reading goes through readDmpBytes,
 * which both section decoders build on. Each writer runs checkOutputPath before writing, and
 * writeOutput and writeDmp run checkNotFolderPath on the path as given before that. A
 * FileWriteError from a writer is rethrown through refuse in the same "cannot write PATH: reason"
 * form.
 */
#include "surveyfiles.h"

#include <filesystem>
#include <system_error>

#include "asciitext.h"
#include "decodenotice.h"
#include "dmpfile.h"
#include "dmpformat.h"
#include "filewriter.h"
#include "outputfile.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    throw SurveyFileError("cannot write " + path + ": " + reason);
}

}  // namespace

std::vector<uint8_t> readDmpBytes(const std::string& path) {
    try {
        return readDmpFile(path);
    } catch (const DmpFileError& error) {
        // A malformed file gets the notADownloadText wording after its path; any other reason is
        // reported as "cannot read PATH: ...".
        if (error.reason() == DmpFileError::Reason::Malformed)
            throw SurveyFileError(path + ": " + notADownloadText(error.what()));
        throw SurveyFileError("cannot read " + path + ": " + error.what());
    }
}

std::vector<Section> readDmpSections(const std::string& path, int currentYear) {
    return decodeSections(readDmpBytes(path), currentYear);
}

DecodedFile decodeDmpFile(const std::string& path, int currentYear) {
    DecodedDownload decoded = decodeDownload(readDmpBytes(path), currentYear);
    return {std::move(decoded.sections), std::move(decoded.notice)};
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
    return quavin::outputPath(request.path, surveyFormatInfo(request.format).suffix);
}

void checkOutputPath(const std::string& path, Replace replace) {
    if (const auto reason = unwritableReason(path)) refuse(path, *reason);
    if (replace == Replace::Refuse && outputExists(path)) {
        refuse(path, "the file exists (--force replaces it)");
    }
}

void checkNotFolderPath(const std::string& chosen) {
    const fs::path path(chosen);
    // fs::path gives "out/" an empty filename, so has_filename catches a trailing separator; "."
    // and ".." are caught by name.
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
        refuse(chosen, "is a folder");
    }
}

void checkOutputRequest(const OutputRequest& request, Replace replace) {
    checkNotFolderPath(request.path);
    // The folder check runs on the path as given, before outputPath appends the format's suffix;
    // after that, "out/" would look like a file.
    checkOutputPath(outputPath(request), replace);
}

std::string writeOutput(const SectionList& list, const OutputRequest& request, Replace replace) {
    checkOutputRequest(request, replace);
    const std::string path = outputPath(request);
    try {
        writeSurveyOutput(list, request.format, path);
    } catch (const FileWriteError& error) {
        // refuse is [[noreturn]], so a failed write never reaches the return of path.
        refuse(path, error.what());
    }
    return path;
}

std::string writeDmp(std::span<const uint8_t> bytes, const std::string& chosen, Replace replace) {
    checkNotFolderPath(chosen);
    const std::string path = dmpPath(chosen);
    // The existence and writability checks run on the path dmpPath returned, the one actually
    // written, while the folder check above needs chosen as given.
    checkOutputPath(path, replace);
    try {
        writeDmpOutput(path, bytes);
    } catch (const FileWriteError& error) {
        refuse(path, error.what());
    }
    return path;
}

void writeBytes(const std::string& path, std::string_view bytes, Replace replace) {
    checkOutputPath(path, replace);
    try {
        writeOutputBytes(path, bytes);
    } catch (const FileWriteError& error) {
        refuse(path, error.what());
    }
}

}  // namespace quavin::cli
