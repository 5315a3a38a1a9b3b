#include "filewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quavin {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw FileWriteError(path, std::strerror(error));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The process id tells processes apart, the counter threads and calls within
// one; O_EXCL makes a name left behind by a process long gone (a recycled
// process id) cost one more try, never another writer's file.
std::string temporaryName(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

int openExclusive(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(path);
        // O_CREAT applies the umask: a new file gets the mode one written in
        // place would get.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) fail(path, errno);
    }
    fail(path, EEXIST);
}

// A replaced file keeps the mode its owner gave it (a shared file stays shared).
void keepModeOfExisting(int fd, const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return;
    if (::fchmod(fd, existing.st_mode & 07777) != 0) fail(path, errno);
}

// After the rename the folder entry must reach the disk too, or a power cut
// can bring back the old file (or none) although the new one was reported.
void syncFolder(const std::string& path) {
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot
    const int error = errno;
    ::close(fd);
    if (!synced) fail(path, error);
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
    fd_ = openExclusive(path_, temporary_);
    try {
        keepModeOfExisting(fd_, path_);
    } catch (...) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        throw;
    }
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
}

void ReplacingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ReplacingFile::commit() {
    // A library that wrote by name may have replaced the file under our
    // descriptor: sync what the name holds now.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path_, errno);
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) fail(path_, syncError);
    // close() reports the last deferred write error on some file systems (NFS).
    const int own = fd_;
    fd_ = -1;
    if (::close(own) != 0 && errno != EINTR) fail(path_, errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) fail(path_, errno);
    committed_ = true;
    syncFolder(path_);
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    ReplacingFile file(path);
    file.write(bytes);
    file.commit();
}

void replaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporaryPath)>& produce) {
    ReplacingFile file(path);
    produce(file.temporaryPath());
    file.commit();
}

}  // namespace quavin
