#include "sqlitefilelocks.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <cstdarg>
#include <map>
#include <mutex>
#include <set>

namespace quavin::sqlite {
namespace {

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

// One description per file through which the whole process locks it, and
// SQLite's descriptors of the file that have locked through it.
class LockDescriptions {
public:
    // The descriptor to lock fd's file through; fd itself when its file
    // cannot be looked at or duplicated.
    int lockDescriptorFor(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return fd;
        const FileKey key{info.st_dev, info.st_ino};
        std::lock_guard guard(mutex_);
        const auto known = keyOf_.find(fd);
        // A number SQLite closed some other way and reused for another file.
        if (known != keyOf_.end() && known->second != key) forgetLocked(fd);
        Shared& shared = files_[key];
        if (shared.descriptor < 0) {
            shared.descriptor = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (shared.descriptor < 0) {
                files_.erase(key);
                return fd;
            }
        }
        shared.users.insert(fd);
        keyOf_[fd] = key;
        return shared.descriptor;
    }

    // SQLite closes fd. SQLite releases its locks before it closes a
    // descriptor of a file for good (it keeps descriptors open while other
    // connections of the process hold locks), so when the last one goes
    // nothing is locked through the shared description and it is closed.
    void forget(int fd) {
        std::lock_guard guard(mutex_);
        forgetLocked(fd);
    }

private:
    struct Shared {
        int descriptor = -1;
        std::set<int> users;
    };

    void forgetLocked(int fd) {
        const auto known = keyOf_.find(fd);
        if (known == keyOf_.end()) return;
        const auto file = files_.find(known->second);
        keyOf_.erase(known);
        if (file == files_.end()) return;
        file->second.users.erase(fd);
        if (!file->second.users.empty()) return;
        ::close(file->second.descriptor);
        files_.erase(file);
    }

    std::mutex mutex_;
    std::map<FileKey, Shared> files_;
    std::map<int, FileKey> keyOf_;
};

LockDescriptions& descriptions() {
    static LockDescriptions* shared = new LockDescriptions();  // outlives every connection
    return *shared;
}

int openFileDescriptionCommand(int command) {
    switch (command) {
        case F_SETLK:
            return F_OFD_SETLK;
        case F_SETLKW:
            return F_OFD_SETLKW;
        default:
            return F_OFD_GETLK;
    }
}

int lockThroughDescription(int fd, int command, struct flock* lock) {
    struct flock request = *lock;
    request.l_pid = 0;  // required by open file description locks; SQLite leaves it unset
    const int result = ::fcntl(descriptions().lockDescriptorFor(fd),
                               openFileDescriptionCommand(command), &request);
    // A kernel before 3.15 knows no such locks: SQLite's own then.
    if (result != 0 && errno == EINVAL) return ::fcntl(fd, command, lock);
    if (result == 0 && command == F_GETLK) *lock = request;
    return result;
}

// SQLite's fcntl: its lock commands go through the file's shared description
// as open file description locks; every other command passes through.
int sqliteFcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command == F_SETLK || command == F_SETLKW || command == F_GETLK) {
        return lockThroughDescription(fd, command, static_cast<struct flock*>(argument));
    }
    return ::fcntl(fd, command, argument);
}

int sqliteClose(int fd) {
    descriptions().forget(fd);
    return ::close(fd);
}

bool install() {
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall) return false;
    // One table of system calls serves every unix VFS of SQLite.
    const auto fcntlCall = reinterpret_cast<sqlite3_syscall_ptr>(&sqliteFcntl);
    const auto closeCall = reinterpret_cast<sqlite3_syscall_ptr>(&sqliteClose);
    return vfs->xSetSystemCall(vfs, "fcntl", fcntlCall) == SQLITE_OK &&
           vfs->xSetSystemCall(vfs, "close", closeCall) == SQLITE_OK;
}

}  // namespace

bool useOpenFileDescriptionLocks() {
    static const bool installed = install();
    return installed;
}

}  // namespace quavin::sqlite
