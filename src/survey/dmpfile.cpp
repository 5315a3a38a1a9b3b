#include "dmpfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "dmpformat.h"

namespace quavin {

namespace {

// A regular file's text, mapped rather than read: a full memory's DMP text is
// some 45 MB, which reading would first zero and then copy. Nothing for a
// file that cannot be mapped (a pipe, an empty file).
class MappedText {
public:
    explicit MappedText(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                data_ = data;
                size_ = static_cast<std::size_t>(info.st_size);
                ::madvise(data_, size_, MADV_SEQUENTIAL);
            }
        }
        ::close(fd);
    }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    bool mapped() const { return data_ != nullptr; }
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

std::vector<uint8_t> parsed(std::string_view text) {
    try {
        return parseDmp(text);
    } catch (const DmpFormatError& error) {
        throw DmpFileError(DmpFileError::Reason::Malformed, error.what());
    }
}

}  // namespace

std::vector<uint8_t> readDmpFile(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        throw DmpFileError(DmpFileError::Reason::Folder, "is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
    if (const MappedText mapped(path); mapped.mapped()) return parsed(mapped.text());
    std::ostringstream text;
    text << in.rdbuf();  // an empty file is an empty download
    if (in.bad()) throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
    return parsed(std::move(text).str());
}

}  // namespace quavin
