// Writing a file whole or not at all, with every step checked: a file the user
// asked for either exists as asked or the reason why not is reported, and an
// older file of that name is never left half overwritten.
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

// A new file beside the target, written in blocks and renamed over the target
// by commit(): readers see either the old file or the whole new one. The
// target's folder must exist (it is never created). A file it replaces keeps
// its permission bits; a new one gets 0666 less the umask. The temporary name
// is unique between threads and processes. Destroyed without commit(), it
// removes its temporary file. Errors are FileWriteError naming the target.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    void write(std::string_view bytes);
    // Syncs the new file, renames it over the target and syncs the folder.
    void commit();
    // Where the bytes go until commit(), for a library that writes by name.
    const std::string& temporaryPath() const { return temporary_; }

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file at once, through a ReplacingFile.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The same for a file that a library writes by name: produce writes the whole
// file at the temporary path it is given (it may throw FileWriteError); that file
// is then synced and renamed over the target. Any failure removes it.
void replaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporaryPath)>& produce);

}  // namespace quavin
