#include "dmpfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dmpformat.h"

namespace quavin {

std::vector<uint8_t> readDmpFile(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw DmpFileError(DmpFileError::Reason::Folder, "is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();  // an empty file is an empty download
    if (in.bad()) throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
    try {
        return parseDmp(std::move(text).str());
    } catch (const DmpFormatError& error) {
        throw DmpFileError(DmpFileError::Reason::Malformed, error.what());
    }
}

}  // namespace quavin
