// The files the quavin tool reads and writes: DMP downloads in, the workbook and
// the survey-software exports out. Every output appears whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sectionlist.h"
#include "surveyformat.h"

namespace quavin::cli {

// A file that could not be read or written; what() is the whole message line
// ("cannot read x.dmp: No such file or directory").
class SurveyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a DMP file. Every command reads its DMP files here. Throws
// SurveyFileError for a folder, an unreadable file or a malformed one.
std::vector<uint8_t> readDmpBytes(const std::string& path);

// The sections of a DMP file, decoded against the given year (by default this
// computer's clock, as the application does). Throws as readDmpBytes.
std::vector<Section> readDmpSections(const std::string& path,
                                     int currentYear = LocalDateTime::now().year);

// The sections of a DMP file and what was left out of them (decodeNotice;
// empty when nothing was). Throws as readDmpBytes.
struct DecodedFile {
    std::vector<Section> sections;
    std::string notice;
};
DecodedFile decodeDmpFile(const std::string& path, int currentYear = LocalDateTime::now().year);

struct OutputRequest {
    SurveyFormat format;
    std::string path;  // as given; see outputPath
};

// The format an option names ("--svx"); nothing for any other text.
std::optional<SurveyFormat> outputFormatOf(std::string_view option);

// The options, one per format: "--xlsx", "--svx" ...
std::vector<std::string_view> outputOptions();

// The options, one per format, for usage texts: "--xlsx OUT | --svx OUT ...".
std::string outputOptionsUsage();

// The path written: the format's extension (".xlsx", ".svx", ".th", ".dat",
// ".csv") is appended unless the path already ends with it in any letter case.
std::string outputPath(const OutputRequest& request);

// Whether an existing file may be replaced: only when the user said --force.
enum class Replace { Refuse, Force };

// Throws SurveyFileError ("cannot write PATH: reason") unless path names a
// file in a folder that exists (the one output rule the window follows too)
// and, without Replace::Force, no file of that name exists.
void checkOutputPath(const std::string& path, Replace replace);

// checkOutputPath for the path a request writes, refusing one that names a
// folder ("out/") rather than getting the hidden file "out/.svx".
void checkOutputRequest(const OutputRequest& request, Replace replace);

// Refuses a chosen output path that names a folder ("sub/", ".", ".."), before
// a suffix is added to it (it would make a hidden "sub/.svx").
void checkNotFolderPath(const std::string& chosen);

// Writes the sections in the requested format after checkOutputRequest;
// returns the path written. Throws SurveyFileError ("cannot write PATH: reason").
std::string writeOutput(const SectionList& list, const OutputRequest& request, Replace replace);

// Writes the DMP text of a download under dmpPath(chosen), checked as
// checkOutputRequest checks. Throws SurveyFileError.
std::string writeDmp(std::span<const uint8_t> bytes, const std::string& chosen, Replace replace);

// Writes bytes to path after checkOutputPath. Throws SurveyFileError.
void writeBytes(const std::string& path, std::string_view bytes, Replace replace);

}  // namespace quavin::cli
