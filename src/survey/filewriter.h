// Writing a whole file at once, with every step checked: a file the user asked
// for either exists as asked or the reason why not is reported.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quavin {

// A file that could not be created or written. what() is the system's reason
// alone ("Permission denied"); the caller names the path in its own message.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(std::string path, const std::string& reason)
        : std::runtime_error(reason), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Creates the file (and its missing parent folders) or truncates it, writes the
// bytes, flushes and closes. A failure part-way can leave a partly written file.
void writeFileReplacing(const std::string& path, std::string_view bytes);

// Writes the bytes to a new file beside the target, syncs it to disk and renames
// it over the target: readers see either the old file or the whole new one.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The same for a file that a library writes by name: produce writes the whole
// file at the temporary path it is given (it may throw FileWriteError); that file
// is then synced and renamed over the target. Any failure removes it.
void replaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporaryPath)>& produce);

}  // namespace quavin
