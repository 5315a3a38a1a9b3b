// The survey library: an SQLite file on the caver's disk that keeps every
// download (its raw bytes verbatim, where and when it came from, whole or
// not) and every section once, recognised by its content. A section that grew
// between downloads is kept as a newer version of the same section; the
// earlier version stays readable. Knows the survey records only.
//
// One Library is one connection, for one thread at a time; several processes
// may hold the same file (WAL, a busy timeout, one transaction per download).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "localdatetime.h"
#include "section.h"

namespace quavin {

namespace sqlite {
class Database;
class SqliteError;
}  // namespace sqlite

// Why the library cannot be used or did not take a download. what() is one
// line for the caver that names the file.
class LibraryError : public std::runtime_error {
public:
    enum class Kind {
        NotALibrary,  // the file is something else: never touched
        NewerSchema,  // written by a newer Quavin Link: never altered
        Unavailable,  // cannot be opened or written (permission, folder, locked)
        Corrupt,      // a library file that SQLite finds damaged, or stored bytes that no
                      // longer match their hash
        DiskFull,     // the write did not fit; the library is as it was
        Missing,      // opened only to read, and no library is there
        WrongSchema,  // says it is a library of a version but lacks its tables or columns
        Refused,      // a change the library will not make (it would lose the caver's work)
    };
    LibraryError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The schema this build writes; a file with a higher user_version is refused.
inline constexpr int kLibrarySchemaVersion = 6;

// A moment of the computer's clock, in UTC with the local offset of the time.
struct LibraryTime {
    int64_t utcMilliseconds = 0;  // since 1970-01-01T00:00:00Z
    int offsetMinutes = 0;        // local time minus UTC

    static LibraryTime now();
    // "2026-12-17T08:00:48+01:00": the local time with its offset.
    std::string localText() const;
};

// One download handed to the library.
struct DownloadInput {
    std::span<const uint8_t> bytes;         // the "getdata" answer, verbatim
    bool whole = true;                      // its end marker arrived
    int decodeYear = 0;                     // the year the decoder was given
    LibraryTime made = LibraryTime::now();  // when it was made (or imported)
    std::optional<std::string> sourcePath;  // a DMP file; nothing for the instrument
    std::optional<std::string> instrumentSerial;
    std::optional<std::string> instrumentName;
};

struct ImportResult {
    // False when a DMP file whose bytes the library already keeps was given:
    // nothing was added.
    bool added = false;
    int64_t downloadId = 0;
    std::size_t newSections = 0;    // never seen before
    std::size_t grownSections = 0;  // a known section with more shots: a new version
    std::size_t knownSections = 0;  // already there
};

// "Kept in your library: 3 new sections, 12 already there" (a grown section
// counts as new; "nothing new" when a saved copy added nothing).
std::string keptText(const ImportResult& result);

// One section as the Library tab and `quavin library list` show it: its
// newest version (a whole download's, when one brought it).
struct LibrarySection {
    int64_t id = 0;
    int64_t versionId = 0;
    int versions = 1;
    std::string name;
    LocalDateTime date;
    SurveyDirection direction = SurveyDirection::SURVEY_IN;
    std::size_t shots = 0;  // shot records, the end mark included (see shotCount)
    bool endMark = false;   // its last shot record is the end mark
    double length = 0.0;    // the legs' tape lengths, metres
    double minDepth = 0.0;
    double maxDepth = 0.0;
    bool isNew = false;           // first seen in the latest download
    bool onlyIncomplete = false;  // no whole download has brought this version
    int64_t firstDownload = 0;
    std::optional<std::string> instrumentSerial;  // of the download that first brought it
    std::optional<std::string> instrumentName;
    std::optional<std::string> sourcePath;
};

struct LibraryDownload {
    int64_t id = 0;
    LibraryTime made;
    bool whole = true;
    std::optional<std::string> sourcePath;
    std::optional<std::string> instrumentSerial;
    std::optional<std::string> instrumentName;
    std::size_t bytes = 0;
    std::size_t sections = 0;
    std::size_t newSections = 0;
};

// What removing a download took away.
struct RemovedDownload {
    std::size_t sectionsRemoved = 0;  // sections no other download had
    std::size_t versionsRemoved = 0;  // versions of sections that stay
};

struct SectionVersion {
    int64_t versionId = 0;
    std::size_t shots = 0;
    int64_t firstDownload = 0;
    bool onlyIncomplete = false;
};

// What `quavin library check` reports. clean() when nothing is wrong.
struct LibraryCheck {
    std::vector<std::string> integrity;  // SQLite's lines other than "ok"
    std::vector<std::string> problems;   // stored data that its raw bytes contradict, and
                                         // caves whose references, content or history are wrong
    std::size_t downloads = 0;
    std::size_t sections = 0;
    std::size_t versions = 0;
    std::size_t shots = 0;
    std::size_t caves = 0;
    bool clean() const { return integrity.empty() && problems.empty(); }
};

// The identity hash of a section: its name, date and direction (what the
// library looks sections up by).
int64_t sectionHeaderHash(const Section& section);

// An SQLite failure on the library at path, in the caver's words.
LibraryError libraryErrorOf(const sqlite::SqliteError& error, const std::string& path);

class Library {
public:
    enum class Access {
        ReadWrite,  // created when missing, an older schema brought up to date
        ReadOnly,   // for commands that only read: never created, migrated or written
    };

    // Opens the library at path. ReadWrite creates it (and nothing else: not
    // its folder) when no file is there, and brings an older schema up to
    // date; it also removes what a killed creation left beside it. ReadOnly
    // opens an existing library of this schema version without writing to it
    // (a file on a read-only disk, or that this user cannot write). The file
    // is only ever opened through SQLite, so another connection of this
    // process keeps its locks. Throws LibraryError: a special file or folder,
    // a file that is not a library, a newer schema, a library that lacks its
    // version's tables, no library at path (ReadOnly), a file that cannot be
    // opened or is damaged.
    explicit Library(const std::string& path, Access access = Access::ReadWrite);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }

    // Keeps a download in one transaction: all of it or, on any error, none.
    // Throws LibraryError (DiskFull, Unavailable when locked beyond the busy
    // timeout or unwritable, Corrupt).
    ImportResult importDownload(const DownloadInput& input);

    // Every section, newest survey date first.
    std::vector<LibrarySection> sections();
    // The downloads, latest first.
    std::vector<LibraryDownload> downloads();
    // A section's versions, fewest shots first.
    std::vector<SectionVersion> versions(int64_t sectionId);
    // The sections (their listed version) or versions, decoded from their raw
    // bytes exactly as a download of them decodes; unknown ids are skipped.
    // Throws LibraryError (Corrupt, naming the section) when a version's bytes
    // no longer match their hash: they are never given out as the section.
    std::vector<Section> sectionsById(std::span<const int64_t> sectionIds);
    std::optional<Section> version(int64_t versionId);
    // The raw bytes of a download, verbatim.
    std::vector<uint8_t> downloadBytes(int64_t downloadId);

    LibraryCheck check();

    // Removes a download: its record, its raw bytes unless another download
    // has the same, and the section versions no other download brought (a
    // section goes with its last version). In one transaction. Throws
    // LibraryError: Refused (naming them) when a section that would go is in
    // a cave or has corrections; Missing for an unknown id.
    RemovedDownload removeDownload(int64_t downloadId);
    // The sections removing the download would take away (no other download
    // has them), as "P01 2025-06-01 10:22", for the question asked first.
    std::vector<std::string> sectionsOnlyIn(int64_t downloadId);

    // The connection, for the stores that keep their own tables in this file
    // (caves, corrections); one thread at a time, as for the Library itself.
    sqlite::Database& database() { return *db_; }

private:
    void refuseLosingWork(const std::map<int64_t, std::size_t>& changed);

    std::string path_;
    std::unique_ptr<sqlite::Database> db_;
};

}  // namespace quavin
