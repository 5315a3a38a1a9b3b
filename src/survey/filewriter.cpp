#include "filewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quavin {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw FileWriteError(path, std::strerror(error));
}

void createParents(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) throw FileWriteError(path, error.message());
}

// Owns a file descriptor; closing is checked explicitly by finish().
class File {
public:
    // Errors name reportAs: the file the user asked for, not a temporary one.
    File(const std::string& path, int flags, int mode, const std::string& reportAs)
        : path_(reportAs) {
        do {
            fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) fail(path_, errno);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }

    void writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail(path_, errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void sync() {
        if (::fsync(fd_) != 0) fail(path_, errno);
    }
    // close() reports the last deferred write error on some file systems (NFS).
    void finish() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) fail(path_, errno);
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

void writeFileReplacing(const std::string& path, std::string_view bytes) {
    createParents(path);
    File file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, path);
    file.writeAll(bytes);
    file.finish();
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    replaceFileWith(path, [&](const std::string& temporaryPath) {
        File file(temporaryPath, O_WRONLY | O_TRUNC, 0, path);
        file.writeAll(bytes);
        file.finish();
    });
}

void replaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporaryPath)>& produce) {
    createParents(path);
    // A name of our own rather than mkstemp: O_CREAT applies the umask, so the
    // file ends up with the same mode as one written in place.
    static unsigned counter = 0;
    const std::string temp =
        path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // Created here, exclusively, so that a failure removes only a file of ours.
    File(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, path).finish();
    try {
        produce(temp);
        File written(temp, O_RDONLY, 0, path);
        written.sync();
        written.finish();
        if (::rename(temp.c_str(), path.c_str()) != 0) fail(path, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

}  // namespace quavin
