#include "dmpfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dmpformat.h"

namespace quavin {

namespace {

// A file's whole text, read rather than mapped: a mapped file that shrinks
// while it is read (another program rewriting it) would kill the process
// with SIGBUS; a read just ends sooner. A file that shrank or grew meanwhile
// gives what was there to read.
std::string readText(int fd) {
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

std::vector<uint8_t> parsed(std::string_view text) {
    try {
        return parseDmp(text);
    } catch (const DmpFormatError& error) {
        throw DmpFileError(DmpFileError::Reason::Malformed, error.what());
    }
}

}  // namespace

std::vector<uint8_t> readDmpFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EISDIR) throw DmpFileError(DmpFileError::Reason::Folder, "is a directory");
        throw DmpFileError(DmpFileError::Reason::Unreadable, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw DmpFileError(DmpFileError::Reason::Folder, "is a directory");
    }
    std::string text;
    try {
        text = readText(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return parsed(text);  // an empty file is an empty download
}

}  // namespace quavin
