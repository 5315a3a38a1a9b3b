// Reading a saved download (a DMP file) from disk: the window and the quavin
// tool read every DMP file here and only word the refusal differently.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quavin {

// A DMP file that gives no download. what() is the reason alone, without the
// path: "is a directory", the system's reason ("No such file or directory"),
// or the DmpFormatError's "malformed item at character N: ...".
class DmpFileError : public std::runtime_error {
public:
    enum class Reason { Folder, Unreadable, Malformed };
    DmpFileError(Reason reason, const std::string& what)
        : std::runtime_error(what), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// The bytes of the DMP file at path; an empty file is an empty download.
// Throws DmpFileError for a folder, an unreadable file or a malformed text.
std::vector<uint8_t> readDmpFile(const std::string& path);

}  // namespace quavin
