// The one rule for an output file, shared by the window, the section page and
// the quavin tool: the name gets the format's suffix, the folder must exist
// (it is never created: a typo must not make folders), and what is written
// appears whole or not at all. Whether an existing file may be replaced is the
// caller's question (the window asks, the tool wants --force).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sectionlist.h"
#include "surveyformat.h"

namespace quavin {

// The path written for a chosen name: the suffix (".svx") is appended unless
// the name already ends with it in any letter case.
std::string outputPath(std::string chosen, std::string_view suffix);

// A name as a file name every common file system takes, its letters kept
// ("Cueva del Agua Fría"): only what one refuses becomes "_" (a slash, NUL and
// the other control characters, and for Windows \ : * ? " < > |), as does a
// byte that is not UTF-8; blanks and dots at either end are dropped. Empty
// when nothing is left.
std::string portableFileName(std::string_view name);

// Why nothing can be written at path, in the words the messages use ("is a
// folder", "no such folder /x/y", "/x/y is not a folder", "Permission
// denied"); nothing when it looks writable.
std::optional<std::string> unwritableReason(const std::string& path);

// True when path names an existing file (or anything else) that writing would replace.
bool outputExists(const std::string& path);

// Writes bytes to path, whole or not at all. Throws FileWriteError.
void writeOutputBytes(const std::string& path, std::string_view bytes);

// One file of an export that is a folder of files (a Therion or Compass
// project): its name inside the folder, without a folder part, and its bytes.
struct OutputFile {
    std::string name;
    std::string bytes;

    bool operator==(const OutputFile&) const = default;
};

// Why no export folder can be made or filled at folder (its parent missing or
// not a folder, a file of that name, no permission), in the words the
// messages use; nothing when it looks writable.
std::optional<std::string> unwritableFolderReason(const std::string& folder);

// The paths of the files in folder that writing these files there would replace.
std::vector<std::string> existingOutputs(const std::string& folder,
                                         std::span<const OutputFile> files);

// Makes folder when it is missing (never its parent: the rule above) and
// writes each file into it, each whole or not at all. A name with a folder
// part is refused before anything is written. Throws FileWriteError.
void writeOutputFolder(const std::string& folder, std::span<const OutputFile> files);

// Writes the DMP text of a download to path, whole or not at all, streamed
// in blocks. Throws FileWriteError.
void writeDmpOutput(const std::string& path, std::span<const uint8_t> bytes);

// Writes the sections to path in the format (see writeSurveyExport). Throws
// FileWriteError; a text too large for memory is a FileWriteError too.
void writeSurveyOutput(const SectionList& list, SurveyFormat format, const std::string& path);

}  // namespace quavin
