// The library file's life: opened (to write, or only to read), created
// whole, refused when it is something else, and SQLite's failures on it in
// the caver's words.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "libraryinternal.h"
#include "libraryschema.h"

namespace quavin {
namespace {

using namespace libraryinternal;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// Long enough for another program's import of a full memory to finish.
constexpr int kBusyTimeoutMs = 15000;

LibraryError readOnlyFile(const std::string& path) {
    return {LibraryError::Kind::Unavailable,
            "Cannot write to " + quoted(path) +
                ": the file or its disk is read-only; it can still be listed, shown, checked "
                "and exported."};
}

LibraryError diskFull(const std::string& path) {
    return {LibraryError::Kind::DiskFull,
            "Cannot use " + quoted(path) +
                ": the disk is full; nothing was added, the library is as it was."};
}

}  // namespace

namespace libraryinternal {

LibraryError libraryError(const SqliteError& error, const std::string& path) {
    using Kind = LibraryError::Kind;
    switch (error.code()) {
        case SQLITE_FULL:
            return diskFull(path);
        case SQLITE_IOERR:
            if (error.systemErrno() == ENOSPC) return diskFull(path);
            if (error.systemErrno() == EROFS) {
                return {Kind::Unavailable, "Cannot write to " + quoted(path) +
                                               ": the disk is read-only; nothing was changed."};
            }
            break;
        case SQLITE_READONLY:
            return {Kind::Unavailable, "Cannot write to " + quoted(path) + ": it is read-only (" +
                                           error.what() + "); nothing was changed."};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Kind::Unavailable, quoted(path) + " is in use by another program (" +
                                           error.what() + "); try again when it is done."};
        case SQLITE_CORRUPT:
            return {Kind::Corrupt,
                    quoted(path) + " is damaged (" + error.what() + "); it was left as it is."};
        case SQLITE_NOTADB:
            return {Kind::NotALibrary, path + " is not a Quavin library; it was left untouched."};
        default:
            break;
    }
    return {Kind::Unavailable,
            "Cannot use " + quoted(path) + ": " + std::string(error.what()) + "."};
}

}  // namespace libraryinternal

namespace {

// Refuses a folder or a special file (a FIFO would block the open, a device
// such as /dev/null would get a journal beside it) before SQLite sees it.
// Only the file's status is read: the file itself is never opened or closed
// outside SQLite, since closing any descriptor of a file drops every POSIX
// lock this process holds on it, the locks of SQLite's connections included.
// SQLite itself tells a file that is not a database (SQLITE_NOTADB).
void refuseSpecialFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;  // missing: created, or "no library"
    if (S_ISDIR(info.st_mode)) {
        throw LibraryError(LibraryError::Kind::NotALibrary,
                           path + " is a folder, not a Quavin library.");
    }
    if (!S_ISREG(info.st_mode)) {
        throw LibraryError(LibraryError::Kind::NotALibrary,
                           path +
                               " is not a regular file (a device, pipe or socket), not a "
                               "Quavin library; it was left untouched.");
    }
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// "file:" and the path with the characters a URI gives a meaning to escaped.
std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri;
}

// A library opened to read only. A library in WAL mode needs its -shm file
// beside it, which a read-only folder or disk (or a full one) cannot give
// when it is not already there; with no -wal file either (or an empty one), nothing but the file
// itself holds the library, and nobody can be writing it (no one could create the -wal), so it is
// read as an unchanging file.
std::unique_ptr<Database> openForReading(const std::string& path) {
    // Without SQLITE_OPEN_CREATE: never made. SQLite opens a file it may not
    // write read-only by itself; one it may write is opened so that SQLite can
    // still recover the write-ahead index after a killed writer (which a
    // read-only connection cannot), and query_only keeps every statement of
    // this connection from changing the library.
    auto db = std::make_unique<Database>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    try {
        db->exec("PRAGMA query_only = 1");
        db->scalar("PRAGMA user_version");
        return db;
    } catch (const SqliteError& error) {
        const bool noShm = error.code() == SQLITE_CANTOPEN ||
                           (error.code() == SQLITE_IOERR && error.systemErrno() == ENOSPC) ||
                           error.code() == SQLITE_FULL;
        struct stat wal {};
        const bool walHoldsFrames = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
        if (!noShm || walHoldsFrames) throw;
    }
    db.reset();
    db = std::make_unique<Database>(fileUri(path) + "?immutable=1",
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    db->exec("PRAGMA query_only = 1");
    return db;
}

// A creation killed before it linked its file into place leaves
// NAME.new-PID-N (and its journal) behind. Those of a process that is gone,
// or older than any creation takes, are removed; a creator still at work
// (this process's other threads included) keeps its own.
void removeLeftOvers(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = target.filename().string() + ".new-";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos ||
            rest.find_first_not_of("0123456789") != dash) {
            continue;
        }
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        const bool running = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        std::error_code timeError;
        const auto written = fs::last_write_time(it->path(), timeError);
        const bool old =
            !timeError && fs::file_time_type::clock::now() - written > std::chrono::minutes(1);
        if (running && !old) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

// A new library appears whole: it is built under a name of its own beside
// the path and linked into place, so a second program starting at the same
// moment never opens a file that is still being made (and takes it for a
// foreign one). Whoever links first wins; the other opens that file.
void createLibraryFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string building =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    try {
        {
            Database db(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
            migrateLibrary(db);
        }
        if (::link(building.c_str(), path.c_str()) != 0 && errno != EEXIST) {
            throw LibraryError(LibraryError::Kind::Unavailable,
                               "Cannot create " + quoted(path) + ": " + std::strerror(errno) + ".");
        }
    } catch (...) {
        ::unlink(building.c_str());
        throw;
    }
    ::unlink(building.c_str());
}

bool hasTables(Database& db) {
    return db.scalar("SELECT count(*) FROM sqlite_schema") > 0;
}

// What the file's version must hold and it lacks, named ("table caves").
std::string missingText(const std::vector<std::string>& missing) {
    std::string text;
    for (const std::string& part : missing) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// A file that says it is of `version` but lacks that version's tables or
// columns (an early development build reused version numbers) is refused by
// name, untouched.
void refuseMissingSchemaParts(Database& db, int version, const std::string& path) {
    if (version == 0) return;
    const std::vector<std::string> missing = missingSchemaParts(db, version);
    if (missing.empty()) return;
    throw LibraryError(LibraryError::Kind::WrongSchema,
                       quoted(path) + " says it is library version " + std::to_string(version) +
                           " but lacks " + missingText(missing) +
                           " (made by an early build of Quavin Link?); it was left untouched.");
}

}  // namespace

Library::Library(const std::string& path, Access access) : path_(path) {
    refuseSpecialFile(path);
    const bool readOnly = access == Access::ReadOnly;
    try {
        if (readOnly) {
            if (!fileExists(path)) {
                throw LibraryError(LibraryError::Kind::Missing, "no library at " + path);
            }
            db_ = openForReading(path);
        } else {
            removeLeftOvers(path);
            if (!fileExists(path)) createLibraryFile(path);
            db_ = std::make_unique<Database>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // SQLite opens a file it may not write read-only instead.
            if (sqlite3_db_readonly(db_->handle(), "main") == 1) throw readOnlyFile(path);
        }
        sqlite3_busy_timeout(db_->handle(), kBusyTimeoutMs);
        // The first read: SQLite refuses a file that is no database (SQLITE_NOTADB).
        const int version = schemaVersionOf(*db_);
        if (version > kLibrarySchemaVersion) {
            throw LibraryError(LibraryError::Kind::NewerSchema,
                               quoted(path) +
                                   " was written by a newer Quavin Link (library "
                                   "version " +
                                   std::to_string(version) + "; this one knows up to " +
                                   std::to_string(kLibrarySchemaVersion) +
                                   "): it was left unchanged. Update Quavin Link to use it.");
        }
        // Ours by its mark; a file made before the mark existed is ours by its
        // version and its tables (checked below). An SQLite file with tables
        // but neither is someone else's.
        const int64_t applicationId = db_->scalar("PRAGMA application_id");
        if (applicationId != kLibraryApplicationId &&
            (applicationId != 0 || (version == 0 && hasTables(*db_)))) {
            throw LibraryError(LibraryError::Kind::NotALibrary,
                               path + " is not a Quavin library; it was left untouched.");
        }
        refuseMissingSchemaParts(*db_, version, path);
        if (readOnly) {
            if (version == 0) {
                throw LibraryError(LibraryError::Kind::Missing,
                                   "no library at " + path + " (the file is empty)");
            }
            if (version < kLibrarySchemaVersion) {
                throw LibraryError(
                    LibraryError::Kind::Unavailable,
                    quoted(path) + " was made by an earlier Quavin Link (library version " +
                        std::to_string(version) +
                        ") and is only read here, so it was not brought up to date: open it "
                        "once with write access (quavin library import, or Quavin Link).");
            }
            return;
        }
        db_->exec("PRAGMA journal_mode = WAL");
        // Every commit reaches the disk: a kept download survives a power cut.
        db_->exec("PRAGMA synchronous = FULL");
        db_->exec("PRAGMA journal_size_limit = 4194304");
        migrateLibrary(*db_);
        refuseMissingSchemaParts(*db_, kLibrarySchemaVersion, path);
    } catch (const SqliteError& error) {
        throw libraryError(error, path);
    }
}

Library::~Library() = default;

LibraryError libraryErrorOf(const SqliteError& error, const std::string& path) {
    return libraryError(error, path);
}

}  // namespace quavin
