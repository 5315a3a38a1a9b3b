/*
 * Keeps instrument downloads and the sections decoded from them in one SQLite file. The
 * constructor refuses folders, special files, foreign and newer files, creates a missing library
 * by linking a finished file into place, and migrates an older one. importDownload stores each
 * distinct raw download once, records the download, and hands each kept record to Importer, which
 * finds or adds a section version and notes a sighting of it at its position. A section row copies
 * the figures of the version kChooseCurrent picks, for sections() to list. removeDownload takes an
 * import back unless a section it would change is in a cave or has corrections, and check rebuilds
 * every version and download from its raw bytes to compare with what is stored.
 */
#include "library.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "contenthash.h"
#include "libraryschema.h"
#include "sqlitedb.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// Long enough for another program's import of a full memory to finish.
constexpr int kBusyTimeoutMs = 15000;

std::string quoted(const std::string& path) {
    return "the library " + path;
}

// The Unavailable error the constructor throws when SQLite opened a file asked for with write
// access as read-only.
LibraryError readOnlyFile(const std::string& path) {
    return {LibraryError::Kind::Unavailable,
            "Cannot write to " + quoted(path) +
                ": the file or its disk is read-only; it can still be listed, shown, checked "
                "and exported."};
}

// Both SQLITE_FULL and an I/O error with ENOSPC lead here.
LibraryError diskFull(const std::string& path) {
    return {LibraryError::Kind::DiskFull,
            "Cannot use " + quoted(path) +
                ": the disk is full; nothing was added, the library is as it was."};
}

// A SQLite failure, in the caver's words, with the file named.
LibraryError libraryError(const SqliteError& error, const std::string& path) {
    using Kind = LibraryError::Kind;
    // Maps SQLite's primary codes to the caver's kinds; everything unmatched becomes a generic
    // Unavailable carrying SQLite's own text.
    switch (error.code()) {
        case SQLITE_FULL:
            return diskFull(path);
        // An I/O error is told apart by the system errno SQLite saw.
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
        // Another connection holds the file, beyond what the busy timeout waited for.
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {Kind::Unavailable, quoted(path) + " is in use by another program (" +
                                           error.what() + "); try again when it is done."};
        case SQLITE_CORRUPT:
            return {Kind::Corrupt,
                    quoted(path) + " is damaged (" + error.what() + "); it was left as it is."};
        case SQLITE_NOTADB:
            // A file that is not a database at all is named as foreign.
            return {Kind::NotALibrary, path + " is not a Quavin library; it was left untouched."};
        default:
            break;
    }
    return {Kind::Unavailable,
            "Cannot use " + quoted(path) + ": " + std::string(error.what()) + "."};
}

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
    // Needed for the immutable reopen, which is opened as a URI; a path "/caves/a?b" becomes
    // "file:/caves/a%3Fb", so SQLite does not read the rest as parameters.
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            // Room for '%', two hex digits and the terminator.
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
        // Set before anything is read; the scalar read that follows is the first one, where a
        // missing -shm shows up as an error.
        db->exec("PRAGMA query_only = 1");
        db->scalar("PRAGMA user_version");
        return db;
    } catch (const SqliteError& error) {
        // These are the failures taken as a -shm that could not be made: cannot open, or a full
        // disk.
        const bool noShm = error.code() == SQLITE_CANTOPEN ||
                           (error.code() == SQLITE_IOERR && error.systemErrno() == ENOSPC) ||
                           error.code() == SQLITE_FULL;
        struct stat wal {};
        // Frames in the -wal hold committed changes the plain file lacks, so reading the file
        // alone would show an older library: the error is rethrown instead.
        const bool walHoldsFrames = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
        if (!noShm || walHoldsFrames) throw;
    }
    // The failed connection is closed before the file is opened again.
    db.reset();
    // immutable=1 tells SQLite the file cannot change, so it takes no locks and needs no -shm;
    // query_only still guards every statement.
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
    // Left-overs are named PATH.new-PID-N, and their journals carry more text after N.
    const std::string prefix = target.filename().string() + ".new-";
    std::error_code ec;
    // An error in the folder scan ends the loop quietly; what it did not reach is left.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        // Only a leading run of digits followed by a dash is taken as a process id: "1234-0" and
        // "1234-0-journal" pass, "x-1" and "-1" are skipped.
        if (dash == 0 || dash == std::string::npos ||
            rest.find_first_not_of("0123456789") != dash) {
            continue;
        }
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        // Signal 0 only probes: success, or EPERM for a process of another user, means the process
        // exists.
        const bool running = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        std::error_code timeError;
        const auto written = fs::last_write_time(it->path(), timeError);
        // A file whose age cannot be read is not counted as old.
        const bool old =
            !timeError && fs::file_time_type::clock::now() - written > std::chrono::minutes(1);
        // Kept only while its creator runs and it was written within the last minute; anything
        // else is removed, errors ignored.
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
    // The counter gives each creation in this process its own name, so two threads never build
    // into the same file.
    static std::atomic<unsigned> counter{0};
    const std::string building =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    try {
        {
            // Closed at the end of the block, so no connection to the building name stays open
            // once it is linked.
            Database db(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
            migrateLibrary(db);
        }
        // link, unlike rename, never replaces: EEXIST means another creator linked first, and the
        // caller then opens that file; any other failure is reported.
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
    // Any entry in the schema table counts, so an SQLite file with tables but no version is told
    // from an empty one.
    return db.scalar("SELECT count(*) FROM sqlite_schema") > 0;
}

// What the file's version must hold and it lacks, named ("table caves").
std::string missingText(const std::vector<std::string>& missing) {
    std::string text;
    // Joined with commas: "table caves" and "column x" give "table caves, column x".
    for (const std::string& part : missing) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// A file that says it is of `version` but lacks that version's tables or
// columns (an early development build reused version numbers) is refused by
// name, untouched.
void refuseMissingSchemaParts(Database& db, int version, const std::string& path) {
    // Version 0 is a file not yet migrated, with nothing it must hold.
    if (version == 0) return;
    const std::vector<std::string> missing = missingSchemaParts(db, version);
    if (missing.empty()) return;
    throw LibraryError(LibraryError::Kind::WrongSchema,
                       quoted(path) + " says it is library version " + std::to_string(version) +
                           " but lacks " + missingText(missing) +
                           " (made by an early build of Quavin Link?); it was left untouched.");
}

// "section P01 of 2025-06-01 10:22 (version 7)", a name's control
// characters shown as escapes.
std::string sectionLabel(const std::string& name, std::string_view surveyed, int64_t versionId) {
    // Every byte outside printable ASCII, each byte of a multi-byte UTF-8 letter included, is
    // shown as \xNN.
    std::string shown;
    for (const char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    // The first 16 characters keep date, hour and minute, and the T at index 10 becomes a space:
    // "yyyy-MM-ddTHH:mm:ss.SSS" gives "yyyy-MM-dd HH:mm".
    std::string when(surveyed.substr(0, 16));
    if (when.size() > 10) when[10] = ' ';
    return "section " + shown + " of " + when + " (version " + std::to_string(versionId) + ")";
}

// Metres as the instrument's centimetres.
int64_t centimetres(double metres) {
    // Rounds to the nearest centimetre: 12.34 m is kept as 1234.
    return std::llround(metres * 100.0);
}

struct Figures {
    double length = 0.0;
    double minDepth = 0.0;
    double maxDepth = 0.0;
};

// A closing EOC shot of zero length is no leg; every other shot is one, and
// its stations' depths make the section's depth range.
Figures figuresOf(const Section& section) {
    Figures figures;
    // first makes the first leg set both depths rather than measuring from 0: legs with depths 5
    // to 7 and 6 to 9 give 5 and 9. A section with no leg keeps all three figures at 0.
    bool first = true;
    for (const Shot& shot : section.shots) {
        if (shot.typeShot == TypeShot::EOC && shot.length == 0.0) continue;
        figures.length += shot.length;
        // A leg's two stations give its low and high depth, whichever order they were recorded in.
        const auto [low, high] = std::minmax(shot.depthIn, shot.depthOut);
        figures.minDepth = first ? low : std::min(figures.minDepth, low);
        figures.maxDepth = first ? high : std::max(figures.maxDepth, high);
        first = false;
    }
    return figures;
}

// The text headerHash hashes: name, surveyed text and direction number joined by '|'.
std::string headerText(const Section& section) {
    return section.name + '|' + section.dateSurvey.formatIsoMillis() + '|' +
           std::to_string(static_cast<int>(section.direction));
}

int64_t headerHash(const Section& section) {
    const std::string text = headerText(section);
    // Hashed with the same function as raw bytes; sectionHeaderHash exposes it so the correction
    // store looks up the header_hash Importer wrote.
    return contentHash(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The surveyed column: "yyyy-MM-ddTHH:mm:ss.SSS" as formatIsoMillis writes it.
LocalDateTime parseIso(std::string_view text) {
    LocalDateTime t;
    std::size_t at = 0;
    // Reads up to `digits` characters as decimal digits, stopping at the end of the text, then
    // steps over one separator.
    auto number = [&](std::size_t digits) {
        int value = 0;
        for (std::size_t i = 0; i < digits && at < text.size(); ++i, ++at) {
            value = value * 10 + (text[at] - '0');
        }
        ++at;  // the separator
        return value;
    };
    // The year has as many digits as come before the first '-': for "yyyy-..." that is 4. Text
    // without a '-' gives a default date.
    const std::size_t yearDigits = text.find('-');
    if (yearDigits == std::string_view::npos) return t;
    // "yyyy-MM-ddTHH:mm:ss.SSS" is read as 4, 2, 2, 2, 2, 2 and 3 digits, each followed by one
    // separator.
    t.year = number(yearDigits);
    t.month = number(2);
    t.day = number(2);
    t.hour = number(2);
    t.minute = number(2);
    t.second = number(2);
    t.millisecond = number(3);
    return t;
}

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The four-iterator form also compares lengths, so a shorter span never equals a longer one
    // that starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The one section a version's raw bytes hold; nothing when they hold another number.
std::optional<Section> decodeOne(std::span<const uint8_t> raw, int year) {
    std::vector<Section> sections = decodeSections(raw, year);
    if (sections.size() != 1) return std::nullopt;
    return std::move(sections.front());
}

// Whether `shorter` is `longer` cut after fewer shots.
bool isStrictPrefix(const Section& shorter, const Section& longer) {
    // Strict: equal shot lists are not a prefix, so the same content is never related to itself
    // this way.
    return shorter.shots.size() < longer.shots.size() &&
           std::equal(shorter.shots.begin(), shorter.shots.end(), longer.shots.begin());
}

bool sameHeader(const Section& a, const Section& b) {
    // The full header, the date compared as a value, so sections that only share the header hash
    // are told apart.
    return a.name == b.name && a.dateSurvey == b.dateSurvey && a.direction == b.direction;
}

Shot shotFrom(const Statement& row, int c) {
    // Reads 17 columns from c in kShotColumns order; centimetre columns go back to metres by
    // dividing by 100.
    Shot shot;
    shot.typeShot = static_cast<TypeShot>(row.int64(c));
    shot.length = static_cast<double>(row.int64(c + 1)) / 100.0;
    shot.headingIn = row.int64(c + 2);
    shot.headingOut = row.int64(c + 3);
    shot.pitchIn = row.int64(c + 4);
    shot.pitchOut = row.int64(c + 5);
    shot.depthIn = static_cast<double>(row.int64(c + 6)) / 100.0;
    shot.depthOut = static_cast<double>(row.int64(c + 7)) / 100.0;
    shot.left = static_cast<double>(row.int64(c + 8)) / 100.0;
    shot.right = static_cast<double>(row.int64(c + 9)) / 100.0;
    shot.up = static_cast<double>(row.int64(c + 10)) / 100.0;
    shot.down = static_cast<double>(row.int64(c + 11)) / 100.0;
    shot.temperature = row.int64(c + 12);
    shot.hour = row.int64(c + 13);
    shot.minute = row.int64(c + 14);
    shot.second = row.int64(c + 15);
    shot.marker = row.int64(c + 16);
    return shot;
}

// The one column order shared by insertShot_ (bound from 3 on) and shotFrom, so columns are read
// back in the order they were written.
constexpr const char* kShotColumns =
    "type, length_cm, heading_in, heading_out, pitch_in, pitch_out, depth_in_cm, depth_out_cm, "
    "left_cm, right_cm, up_cm, down_cm, temperature, hour, minute, second, marker";

// The version a section is listed by: the longest a whole download brought,
// else the longest; its figures are copied into the section's row.
constexpr const char* kChooseCurrent =
    "UPDATE sections SET (current_version, shot_count, length_m, depth_min_m, "
    "depth_max_m, seen_whole, version_first_download) = (SELECT id, shot_count, "
    "length_m, depth_min_m, depth_max_m, seen_whole, first_download FROM "
    "section_versions WHERE section_id = ?1 ORDER BY seen_whole DESC, shot_count DESC, "
    "id DESC LIMIT 1), version_count = (SELECT count(*) FROM section_versions WHERE "
    "section_id = ?1) WHERE id = ?1";

// One download going in: the statements it repeats, prepared once.
class Importer {
public:
    // All statements are prepared once per download and reused for every record it brings.
    Importer(Database& db, const DownloadInput& input, int64_t downloadId)
        : db_(db),
          input_(input),
          downloadId_(downloadId),
          findVersion_(db.prepare("SELECT id, raw, seen_whole, section_id FROM section_versions "
                                  "WHERE content_hash = ?")),
          findHeader_(db.prepare("SELECT id FROM sections WHERE header_hash = ?")),
          versionsOf_(db.prepare(
              "SELECT raw, decode_year, shot_count FROM section_versions WHERE section_id = ?")),
          insertSection_(db.prepare("INSERT INTO sections(header_hash, name, surveyed, direction, "
                                    "first_download) VALUES (?, ?, ?, ?, ?)")),
          insertVersion_(db.prepare(
              "INSERT INTO section_versions(section_id, content_hash, raw, decode_year, "
              "first_download, seen_whole, shot_count, length_m, depth_min_m, depth_max_m) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          insertShot_(db.prepare(std::string("INSERT INTO shots(version_id, idx, ") + kShotColumns +
                                 ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
          insertSighting_(db.prepare(
              "INSERT INTO sightings(download_id, position, version_id) VALUES (?, ?, ?)")),
          markWhole_(db.prepare("UPDATE section_versions SET seen_whole = 1 WHERE id = ?")),
          chooseCurrent_(db.prepare(kChooseCurrent)) {}

    // Every kept record gets a sighting at the next position, whether its version is new or known,
    // so the download can be rebuilt from its sightings in order.
    void add(const Section& section, std::span<const uint8_t> raw) {
        const int64_t hash = contentHash(raw);
        int64_t versionId = knownVersion(hash, raw);
        if (versionId != 0) {
            // Identical bytes already kept count as a known section.
            ++result.knownSections;
        } else {
            // New bytes: a section is found or made for them and a new version added.
            versionId = addVersion(section, raw, hash);
        }
        insertSighting_.bind(1, downloadId_).bind(2, position_++).bind(3, versionId).run();
    }

    // Counts read by importDownload once every record has been added.
    ImportResult result;

private:
    // The version with these bytes; 0 when none. A whole download makes a
    // version seen only in incomplete downloads a whole one.
    int64_t knownVersion(int64_t hash, std::span<const uint8_t> raw) {
        // Every row with this hash is compared byte for byte; a colliding row with other bytes is
        // passed over, and if none matches, 0 leads to a new version.
        findVersion_.bind(1, hash);
        int64_t found = 0;
        // Starts true so that nothing is marked when no row matches.
        bool wasWhole = true;
        int64_t sectionId = 0;
        while (findVersion_.step()) {
            if (sameBytes(findVersion_.blob(1), raw)) {
                found = findVersion_.int64(0);
                wasWhole = findVersion_.int64(2) != 0;
                sectionId = findVersion_.int64(3);
                break;
            }
        }
        // Reset before markWhole_ and chooseCurrent_ run, so this query is done.
        findVersion_.reset();
        // Only a whole download upgrades a version; the section's listed version is chosen again,
        // since seen_whole ranks first in kChooseCurrent.
        if (found != 0 && input_.whole && !wasWhole) {
            markWhole_.bind(1, found).run();
            chooseCurrent_.bind(1, sectionId).run();
        }
        return found;
    }

    // The section this content is a shorter or longer version of; 0 when none.
    // Grown means the new content has more shots than every version kept.
    int64_t sectionGrownFrom(const Section& section, bool& grown) {
        // Candidates are collected and findHeader_ reset before versionsOf_ runs for each.
        findHeader_.bind(1, headerHash(section));
        std::vector<int64_t> candidates;
        while (findHeader_.step()) candidates.push_back(findHeader_.int64(0));
        findHeader_.reset();
        for (const int64_t candidate : candidates) {
            bool related = false;
            bool longest = true;
            versionsOf_.bind(1, candidate);
            while (versionsOf_.step()) {
                const auto kept =
                    decodeOne(versionsOf_.blob(0), static_cast<int>(versionsOf_.int64(1)));
                // An undecodable version is skipped, and sameHeader drops sections that only share
                // the hash.
                if (!kept || !sameHeader(*kept, section)) continue;
                // Related when either is the other cut short: with kept versions of 10 and 12
                // shots, a new 14-shot content that starts with the 12 relates, and so does a new
                // 11-shot one that starts the 12.
                if (isStrictPrefix(*kept, section) || isStrictPrefix(section, *kept))
                    related = true;
                // Any kept version with at least as many shots makes grown false: in the example
                // the 14-shot content grows the section, the 11-shot one does not.
                if (kept->shots.size() >= section.shots.size()) longest = false;
            }
            versionsOf_.reset();
            if (related) {
                // The first related candidate wins.
                grown = longest;
                return candidate;
            }
        }
        return 0;
    }

    int64_t addVersion(const Section& section, std::span<const uint8_t> raw, int64_t hash) {
        bool grown = false;
        int64_t sectionId = sectionGrownFrom(section, grown);
        // Unrelated to every section with this header: a section row is made, its header taken
        // from this content.
        if (sectionId == 0) {
            insertSection_.bind(1, headerHash(section))
                .bind(2, std::string_view(section.name))
                .bind(3, std::string_view(section.dateSurvey.formatIsoMillis()))
                .bind(4, int64_t{static_cast<int>(section.direction)})
                .bind(5, downloadId_)
                .run();
            // The row just inserted becomes the section this version belongs to.
            sectionId = db_.lastInsertId();
            ++result.newSections;
        } else if (grown) {
            ++result.grownSections;
        } else {
            ++result.knownSections;  // an earlier, shorter version of a kept section
        }
        // The figures are stored with the version so kChooseCurrent can copy them without
        // decoding.
        const Figures figures = figuresOf(section);
        // seen_whole starts as this download's wholeness; knownVersion can raise it later, and
        // removeDownload recomputes it.
        insertVersion_.bind(1, sectionId)
            .bind(2, hash)
            .bindBlob(3, raw)
            .bind(4, int64_t{input_.decodeYear})
            .bind(5, downloadId_)
            .bind(6, int64_t{input_.whole ? 1 : 0})
            .bind(7, static_cast<int64_t>(section.shots.size()))
            .bind(8, figures.length)
            .bind(9, figures.minDepth)
            .bind(10, figures.maxDepth)
            .run();
        const int64_t versionId = db_.lastInsertId();
        insertShots(versionId, section);
        // Run after the version exists, so the new version takes part in choosing which one the
        // section lists.
        chooseCurrent_.bind(1, sectionId).run();
        return versionId;
    }

    void insertShots(int64_t versionId, const Section& section) {
        // Shots are numbered from 0 in the section's order; sections() reads the last as idx
        // shot_count - 1.
        int64_t index = 0;
        for (const Shot& s : section.shots) {
            insertShot_.bind(1, versionId)
                .bind(2, index++)
                .bind(3, int64_t{static_cast<int>(s.typeShot)})
                .bind(4, centimetres(s.length))
                .bind(5, s.headingIn)
                .bind(6, s.headingOut)
                .bind(7, s.pitchIn)
                .bind(8, s.pitchOut)
                .bind(9, centimetres(s.depthIn))
                .bind(10, centimetres(s.depthOut))
                .bind(11, centimetres(s.left))
                .bind(12, centimetres(s.right))
                .bind(13, centimetres(s.up))
                .bind(14, centimetres(s.down))
                .bind(15, s.temperature)
                .bind(16, s.hour)
                .bind(17, s.minute)
                .bind(18, s.second)
                .bind(19, s.marker)
                .run();
        }
    }

    Database& db_;
    const DownloadInput& input_;
    int64_t downloadId_;
    // Counts sightings across add calls, giving each its place in the download.
    int64_t position_ = 0;
    Statement findVersion_;
    Statement findHeader_;
    Statement versionsOf_;
    Statement insertSection_;
    Statement insertVersion_;
    Statement insertShot_;
    Statement insertSighting_;
    Statement markWhole_;
    Statement chooseCurrent_;
};

// The id of the kept raw download with these bytes; 0 when none.
int64_t findRawDownload(Database& db, int64_t hash, std::span<const uint8_t> bytes) {
    // The same byte-for-byte confirmation of a hash match as for section versions.
    Statement find = db.prepare("SELECT id, bytes FROM raw_downloads WHERE hash = ?");
    find.bind(1, hash);
    while (find.step()) {
        if (sameBytes(find.blob(1), bytes)) return find.int64(0);
    }
    return 0;
}

LibraryTime timeFrom(const Statement& row, int column) {
    // Reads a time kept as two columns: UTC milliseconds, then the offset in minutes.
    return {row.int64(column), static_cast<int>(row.int64(column + 1))};
}

}  // namespace

LibraryTime LibraryTime::now() {
    // Milliseconds since the epoch in UTC, with the offset the local zone had at that instant.
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC: 3600 becomes an offset of 60 minutes.
    return {ms, static_cast<int>(local.tm_gmtoff / 60)};
}

std::string LibraryTime::localText() const {
    // Shifts the UTC seconds by the offset and formats them as UTC, which yields the local wall
    // clock: an offset of -90 moves the time back 90 minutes.
    const std::time_t seconds =
        static_cast<std::time_t>(utcMilliseconds / 1000) + std::time_t{offsetMinutes} * 60;
    std::tm t{};
    gmtime_r(&seconds, &t);
    // The sign is printed apart from the magnitude: -90 gives -01:30, 330 gives +05:30.
    const int offset = std::abs(offsetMinutes);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string keptText(const ImportResult& result) {
    // Grown sections count as new: 2 new, 1 grown and 5 known give "3 new sections, 5 already
    // there (1 section grew)".
    const std::size_t fresh = result.newSections + result.grownSections;
    std::string text = "Kept in your library: " + std::to_string(fresh) +
                       (fresh == 1 ? " new section, " : " new sections, ") +
                       std::to_string(result.knownSections) + " already there";
    if (result.grownSections > 0) {
        text += " (" + std::to_string(result.grownSections) +
                (result.grownSections == 1 ? " section grew)" : " sections grew)");
    }
    // A download not added (a saved copy already kept) replaces the whole text with the known
    // count.
    if (!result.added)
        text = "Already in your library: " + std::to_string(result.knownSections) +
               (result.knownSections == 1 ? " section" : " sections");
    return text;
}

Library::Library(const std::string& path, Access access) : path_(path) {
    refuseSpecialFile(path);
    const bool readOnly = access == Access::ReadOnly;
    try {
        if (readOnly) {
            // Read-only access never creates: a missing file is reported as Missing.
            if (!fileExists(path)) {
                throw LibraryError(LibraryError::Kind::Missing, "no library at " + path);
            }
            db_ = openForReading(path);
        } else {
            // Only write access clears left-overs and creates a missing file.
            removeLeftOvers(path);
            if (!fileExists(path)) createLibraryFile(path);
            db_ = std::make_unique<Database>(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
            // SQLite opens a file it may not write read-only instead.
            if (sqlite3_db_readonly(db_->handle(), "main") == 1) throw readOnlyFile(path);
        }
        // Set on either path before the first read, so a reader waits for another program's write
        // too.
        sqlite3_busy_timeout(db_->handle(), kBusyTimeoutMs);
        // The first read: SQLite refuses a file that is no database (SQLITE_NOTADB).
        const int version = schemaVersionOf(*db_);
        // A newer file is refused before anything is written, whatever the access.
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
        // Refused when the mark is someone else's, or when there is no mark, no version and yet
        // tables: a marked file passes, and an unmarked one with a version goes on to the schema
        // check.
        if (applicationId != kLibraryApplicationId &&
            (applicationId != 0 || (version == 0 && hasTables(*db_)))) {
            throw LibraryError(LibraryError::Kind::NotALibrary,
                               path + " is not a Quavin library; it was left untouched.");
        }
        refuseMissingSchemaParts(*db_, version, path);
        if (readOnly) {
            // A read-only open cannot migrate, so an empty file and an older version are both
            // refused here instead of being brought up to date.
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
        // WAL mode lets readers carry on while a writer works; journal_size_limit bounds the log
        // file left behind after a checkpoint.
        db_->exec("PRAGMA journal_mode = WAL");
        // Every commit reaches the disk: a kept download survives a power cut.
        db_->exec("PRAGMA synchronous = FULL");
        db_->exec("PRAGMA journal_size_limit = 4194304");
        migrateLibrary(*db_);
        refuseMissingSchemaParts(*db_, kLibrarySchemaVersion, path);
    } catch (const SqliteError& error) {
        // A LibraryError thrown inside passes untouched; only SQLite's failures are translated.
        throw libraryError(error, path);
    }
}

Library::~Library() = default;

ImportResult Library::importDownload(const DownloadInput& input) {
    try {
        const int64_t rawHash = contentHash(input.bytes);
        // One transaction covers the raw row, the download row, every version and sighting, and
        // the final counts.
        sqlite::Transaction transaction(*db_);
        // Bytes already kept reuse their raw row; only a saved copy (one with a source path) stops
        // the import.
        int64_t rawId = findRawDownload(*db_, rawHash, input.bytes);
        if (rawId != 0 && input.sourcePath) {
            // A saved copy of a download already kept: nothing to add.
            ImportResult result;
            // Nothing is written and result.added is not set here; the count is of the sections
            // the bytes decode to, with no lookup.
            result.knownSections = decodeSections(input.bytes, input.decodeYear).size();
            return result;
        }
        // A repeat of kept bytes without a source path is recorded as another download of the same
        // raw row.
        if (rawId == 0) {
            Statement insertRaw =
                db_->prepare("INSERT INTO raw_downloads(hash, bytes) VALUES (?, ?)");
            insertRaw.bind(1, rawHash).bindBlob(2, input.bytes).run();
            rawId = db_->lastInsertId();
        }
        // section_count starts at 0 and is filled in once every record has gone through the
        // importer.
        Statement insertDownload = db_->prepare(
            "INSERT INTO downloads(raw_id, made_utc_ms, utc_offset_minutes, whole, decode_year, "
            "source_path, instrument_serial, instrument_name, section_count) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
        insertDownload.bind(1, rawId)
            .bind(2, input.made.utcMilliseconds)
            .bind(3, int64_t{input.made.offsetMinutes})
            .bind(4, int64_t{input.whole ? 1 : 0})
            .bind(5, int64_t{input.decodeYear})
            .bind(6, input.sourcePath)
            .bind(7, input.instrumentSerial)
            .bind(8, input.instrumentName)
            .run();
        const int64_t downloadId = db_->lastInsertId();
        Importer importer(*db_, input, downloadId);
        std::size_t count = 0;
        decodeTransferRecords(
            input.bytes, input.decodeYear,
            [&](Section&& section, bool kept, std::size_t begin, std::size_t end) {
                if (!kept) return;
                importer.add(section, input.bytes.subspan(begin, end - begin));
                ++count;
            });
        ImportResult result = importer.result;
        // new_sections counts grown sections as new, as keptText does.
        Statement finish =
            db_->prepare("UPDATE downloads SET section_count = ?, new_sections = ? WHERE id = ?");
        finish.bind(1, static_cast<int64_t>(count))
            .bind(2, static_cast<int64_t>(result.newSections + result.grownSections))
            .bind(3, downloadId)
            .run();
        // Committed before the checkpoint below, whose result is ignored, so the import stands
        // whatever the checkpoint does.
        transaction.commit();
        // A full memory leaves tens of megabytes in the write-ahead log: fold
        // them into the file now rather than keep both on disk. Another
        // reader may keep it from finishing, which costs only disk space.
        sqlite3_exec(db_->handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        result.added = true;
        result.downloadId = downloadId;
        return result;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<LibrarySection> Library::sections() {
    try {
        struct Origin {
            std::optional<std::string> serial, name, path;
        };
        // Downloads are read once into a map so each section's origin is found without a join;
        // latest is the highest download id.
        std::unordered_map<int64_t, Origin> origins;
        Statement downloads = db_->prepare(
            "SELECT id, instrument_serial, instrument_name, source_path FROM downloads");
        int64_t latest = 0;
        while (downloads.step()) {
            latest = std::max(latest, downloads.int64(0));
            origins[downloads.int64(0)] = {downloads.optionalText(1), downloads.optionalText(2),
                                           downloads.optionalText(3)};
        }
        Statement query = db_->prepare(
            "SELECT id, current_version, version_count, name, surveyed, direction, shot_count, "
            "length_m, depth_min_m, depth_max_m, version_first_download, seen_whole, "
            "first_download, coalesce((SELECT type = 3 AND length_cm = 0 FROM shots WHERE "
            "version_id = current_version AND idx = shot_count - 1), 0) FROM sections");
        std::vector<LibrarySection> list;
        // Reserved by the highest section id, which is at least the number of rows.
        list.reserve(static_cast<std::size_t>(db_->scalar("SELECT max(id) FROM sections")));
        while (query.step()) {
            LibrarySection& s = list.emplace_back();
            s.id = query.int64(0);
            s.versionId = query.int64(1);
            s.versions = static_cast<int>(query.int64(2));
            s.name = query.text(3);
            s.date = parseIso(query.textView(4));
            s.direction = static_cast<SurveyDirection>(query.int64(5));
            s.shots = static_cast<std::size_t>(query.int64(6));
            s.length = query.real(7);
            s.minDepth = query.real(8);
            s.maxDepth = query.real(9);
            // New means the listed version first came with the latest download, not the section
            // itself.
            s.isNew = query.int64(10) == latest;
            // Taken from the listed version's seen_whole, not from all versions.
            s.onlyIncomplete = query.int64(11) == 0;
            s.firstDownload = query.int64(12);
            // True when the listed version's last shot, idx shot_count - 1, has type 3 and length
            // 0; coalesce gives 0 when no such row exists.
            s.endMark = query.int64(13) != 0;
            // operator[] gives an empty origin for a download id not in the map, leaving the three
            // fields empty.
            const Origin& origin = origins[s.firstDownload];
            s.instrumentSerial = origin.serial;
            s.instrumentName = origin.name;
            s.sourcePath = origin.path;
        }
        // Newest first: a permutation sorted by a packed key, so that each
        // section is moved once rather than at every step of the sort.
        std::vector<std::pair<int64_t, uint32_t>> order;
        order.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const LocalDateTime& d = list[i].date;
            // Packs the date with room for each field: month below 16, day and hour below 32,
            // minute and second below 64, so a later time always gives a larger key; milliseconds
            // are left out.
            const int64_t key =
                ((((int64_t{d.year} * 16 + d.month) * 32 + d.day) * 32 + d.hour) * 64 + d.minute) *
                    64 +
                d.second;
            // Negated so the ascending sort puts newest first; equal keys put the higher id first.
            order.emplace_back(-key, static_cast<uint32_t>(i));
        }
        std::sort(order.begin(), order.end(), [&list](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : list[a.second].id > list[b.second].id;
        });
        std::vector<LibrarySection> sorted;
        sorted.reserve(list.size());
        for (const auto& [key, i] : order) sorted.push_back(std::move(list[i]));
        return sorted;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<LibraryDownload> Library::downloads() {
    try {
        // Newest first by id; the size is that of the kept raw bytes, which downloads with
        // identical bytes share.
        Statement query = db_->prepare(
            "SELECT d.id, d.made_utc_ms, d.utc_offset_minutes, d.whole, d.source_path, "
            "d.instrument_serial, d.instrument_name, length(r.bytes), d.section_count, "
            "d.new_sections FROM downloads d JOIN raw_downloads r ON r.id = d.raw_id "
            "ORDER BY d.id DESC");
        std::vector<LibraryDownload> list;
        while (query.step()) {
            LibraryDownload& d = list.emplace_back();
            d.id = query.int64(0);
            d.made = timeFrom(query, 1);
            d.whole = query.int64(3) != 0;
            d.sourcePath = query.optionalText(4);
            d.instrumentSerial = query.optionalText(5);
            d.instrumentName = query.optionalText(6);
            d.bytes = static_cast<std::size_t>(query.int64(7));
            d.sections = static_cast<std::size_t>(query.int64(8));
            d.newSections = static_cast<std::size_t>(query.int64(9));
        }
        return list;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<SectionVersion> Library::versions(int64_t sectionId) {
    try {
        // Shortest first, ties by id; the last field is true for a version never seen in a whole
        // download.
        Statement query = db_->prepare(
            "SELECT id, shot_count, first_download, seen_whole FROM section_versions "
            "WHERE section_id = ? ORDER BY shot_count, id");
        query.bind(1, sectionId);
        std::vector<SectionVersion> list;
        while (query.step()) {
            list.push_back({query.int64(0), static_cast<std::size_t>(query.int64(1)),
                            query.int64(2), query.int64(3) == 0});
        }
        return list;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

// Unknown ids and versions that do not load are skipped, so the result can be shorter than the ids
// and cannot be matched to them by position.
std::vector<Section> Library::sectionsById(std::span<const int64_t> sectionIds) {
    std::vector<Section> list;
    try {
        // Prepared once and reset after each id.
        Statement query = db_->prepare("SELECT current_version FROM sections WHERE id = ?");
        for (const int64_t id : sectionIds) {
            query.bind(1, id);
            const std::optional<int64_t> versionId =
                query.step() ? std::optional(query.int64(0)) : std::nullopt;
            query.reset();
            if (!versionId) continue;
            if (auto section = version(*versionId)) list.push_back(std::move(*section));
        }
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
    return list;
}

std::optional<Section> Library::version(int64_t versionId) {
    try {
        Statement query = db_->prepare(
            "SELECT v.raw, v.decode_year, v.content_hash, s.name, s.surveyed FROM "
            "section_versions v JOIN sections s ON s.id = v.section_id WHERE v.id = ?");
        query.bind(1, versionId);
        if (!query.step()) return std::nullopt;
        // The hash is checked before decoding, so altered bytes are refused as Corrupt rather than
        // decoded into wrong shots.
        if (contentHash(query.blob(0)) != query.int64(2)) {
            throw LibraryError(LibraryError::Kind::Corrupt,
                               quoted(path()) + " is damaged: the kept bytes of " +
                                   sectionLabel(query.text(3), query.textView(4), versionId) +
                                   " no longer match their hash, so it is not used; "
                                   "quavin library check lists what is damaged.");
        }
        // Nothing when the bytes no longer decode to exactly one section.
        return decodeOne(query.blob(0), static_cast<int>(query.int64(1)));
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<uint8_t> Library::downloadBytes(int64_t downloadId) {
    try {
        Statement query = db_->prepare(
            "SELECT r.bytes FROM downloads d JOIN raw_downloads r ON r.id = d.raw_id "
            "WHERE d.id = ?");
        query.bind(1, downloadId);
        // Empty for an unknown id.
        if (!query.step()) return {};
        const auto bytes = query.blob(0);
        return {bytes.begin(), bytes.end()};
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

RemovedDownload Library::removeDownload(int64_t downloadId) {
    try {
        sqlite::Transaction transaction(*db_);
        // The raw row is looked up first, as the download row that names it is deleted before the
        // raw bytes.
        Statement find = db_->prepare("SELECT raw_id FROM downloads WHERE id = ?");
        find.bind(1, downloadId);
        if (!find.step()) {
            throw LibraryError(
                LibraryError::Kind::Missing,
                "no download " + std::to_string(downloadId) + " in " + quoted(path()));
        }
        const int64_t rawId = find.int64(0);
        find.reset();

        // The versions it brought, and whether another download brought them too.
        Statement brought = db_->prepare(
            "SELECT DISTINCT g.version_id, v.section_id, NOT EXISTS (SELECT 1 FROM sightings o "
            "WHERE o.version_id = g.version_id AND o.download_id <> ?1) FROM sightings g "
            "JOIN section_versions v ON v.id = g.version_id WHERE g.download_id = ?1");
        // The third column is 1 when no other download sighted the version: such versions go, the
        // rest stay, and changed counts per section the versions it loses.
        brought.bind(1, downloadId);
        std::vector<int64_t> kept;
        std::vector<int64_t> going;
        std::set<int64_t> sections;
        std::map<int64_t, std::size_t> changed;  // section -> versions it loses
        while (brought.step()) {
            sections.insert(brought.int64(1));
            if (brought.int64(2) != 0) {
                going.push_back(brought.int64(0));
                ++changed[brought.int64(1)];
            } else {
                kept.push_back(brought.int64(0));
            }
        }
        brought.reset();
        // Checked before any delete: a refusal throws before any row is touched, and the
        // transaction is never committed.
        refuseLosingWork(changed);

        Statement removeShots = db_->prepare("DELETE FROM shots WHERE version_id = ?");
        Statement removeVersion = db_->prepare("DELETE FROM section_versions WHERE id = ?");
        // A version's shots go before the version row.
        for (const int64_t version : going) {
            removeShots.bind(1, version).run();
            removeVersion.bind(1, version).run();
        }
        // This download's sightings go before its row, then its raw bytes if no other download
        // shares them.
        Statement removeSightings = db_->prepare("DELETE FROM sightings WHERE download_id = ?");
        removeSightings.bind(1, downloadId).run();
        Statement removeRecord = db_->prepare("DELETE FROM downloads WHERE id = ?");
        removeRecord.bind(1, downloadId).run();
        // The raw bytes stay while another download row still refers to them.
        Statement removeRaw = db_->prepare(
            "DELETE FROM raw_downloads WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM downloads "
            "WHERE raw_id = ?1)");
        removeRaw.bind(1, rawId).run();

        // What the downloads left say of the versions and sections that stay.
        Statement versionOrigin = db_->prepare(
            "UPDATE section_versions SET first_download = (SELECT min(download_id) FROM "
            "sightings WHERE version_id = ?1), seen_whole = EXISTS (SELECT 1 FROM sightings g "
            "JOIN downloads d ON d.id = g.download_id WHERE g.version_id = ?1 AND d.whole = 1) "
            "WHERE id = ?1");
        // Versions that stay get the first download and wholeness their remaining sightings show.
        for (const int64_t version : kept) versionOrigin.bind(1, version).run();
        Statement remaining =
            db_->prepare("SELECT count(*) FROM section_versions WHERE section_id = ?");
        Statement removeSection = db_->prepare("DELETE FROM sections WHERE id = ?");
        Statement sectionOrigin = db_->prepare(
            "UPDATE sections SET first_download = (SELECT min(first_download) FROM "
            "section_versions WHERE section_id = ?1) WHERE id = ?1");
        Statement chooseCurrent = db_->prepare(kChooseCurrent);
        RemovedDownload removed;
        // Example: the download brought version A, seen only in it, and version B, also in
        // download 2, of section S: A goes, S keeps B as listed, and versionsRemoved grows by 1. A
        // section left with no version is deleted instead.
        for (const int64_t section : sections) {
            remaining.bind(1, section);
            // No row yields 0, as if the section had no versions.
            const int64_t versions = remaining.step() ? remaining.int64(0) : 0;
            remaining.reset();
            if (versions == 0) {
                removeSection.bind(1, section).run();
                ++removed.sectionsRemoved;
                continue;
            }
            // Lost versions are counted only for sections that stay.
            if (changed.count(section)) removed.versionsRemoved += changed[section];
            // Its first download is recomputed from the versions it still has, then its listed
            // version is chosen again.
            sectionOrigin.bind(1, section).run();
            chooseCurrent.bind(1, section).run();
        }
        transaction.commit();
        return removed;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<std::string> Library::sectionsOnlyIn(int64_t downloadId) {
    try {
        // Sections seen in this download and in no other, ordered by surveyed text, then id.
        Statement query = db_->prepare(
            "SELECT s.name, s.surveyed FROM sections s WHERE EXISTS (SELECT 1 FROM "
            "section_versions v JOIN sightings g ON g.version_id = v.id WHERE v.section_id = s.id "
            "AND g.download_id = ?1) AND NOT EXISTS (SELECT 1 FROM section_versions v JOIN "
            "sightings g ON g.version_id = v.id WHERE v.section_id = s.id AND g.download_id <> ?1) "
            "ORDER BY s.surveyed, s.id");
        query.bind(1, downloadId);
        std::vector<std::string> names;
        while (query.step()) {
            // Trimmed to date and minute with a space, as sectionLabel does.
            std::string when(query.textView(1).substr(0, 16));
            if (when.size() > 10) when[10] = ' ';
            names.push_back(query.text(0) + " " + when);
        }
        return names;
    } catch (const SqliteError& error) {
        throw libraryError(error, path());
    }
}

// A section that is in a cave or has corrections holds the caver's work: the
// download that brought it cannot take it (or one of its versions) away.
void Library::refuseLosingWork(const std::map<int64_t, std::size_t>& changed) {
    // Only sections that lose a version are checked; for each, the cave with the lowest id is
    // named before corrections, and all reasons go into one refusal.
    Statement used = db_->prepare(
        "SELECT s.name, s.surveyed, s.current_version, (SELECT c.name FROM cave_sections cs "
        "JOIN caves c ON c.id = cs.cave_id WHERE cs.section_id = s.id ORDER BY c.id LIMIT 1), "
        "EXISTS (SELECT 1 FROM corrections WHERE section_id = s.id) FROM sections s "
        "WHERE s.id = ?");
    std::string reasons;
    for (const auto& [section, versions] : changed) {
        used.bind(1, section);
        if (used.step()) {
            const std::string label = sectionLabel(used.text(0), used.textView(1), used.int64(2));
            // A cave takes precedence: a section in a cave that also has corrections is reported
            // once, as in the cave.
            if (!used.isNull(3)) {
                reasons +=
                    (reasons.empty() ? "" : "; ") + label + " is in the cave " + used.text(3);
            } else if (used.int64(4) != 0) {
                reasons += (reasons.empty() ? "" : "; ") + label + " has corrections";
            }
        }
        used.reset();
    }
    if (reasons.empty()) return;
    throw LibraryError(LibraryError::Kind::Refused,
                       "The download was not removed: " + reasons +
                           ". Removing it would take that work away with the section.");
}

namespace {

void checkVersions(Database& db, LibraryCheck& report) {
    // Each version is checked four ways: its bytes against the hash, that they decode to one
    // section, that the header matches its section row, and that the stored shots and count match
    // the decoded ones.
    Statement versions = db.prepare(
        "SELECT v.id, v.raw, v.decode_year, v.content_hash, v.shot_count, s.name, s.surveyed, "
        "s.direction FROM section_versions v JOIN sections s ON s.id = v.section_id "
        "ORDER BY v.id");
    Statement shots = db.prepare(std::string("SELECT ") + kShotColumns +
                                 " FROM shots WHERE version_id = ? ORDER BY idx");
    while (versions.step()) {
        const int64_t id = versions.int64(0);
        const std::string where = sectionLabel(versions.text(5), versions.textView(6), id);
        const auto raw = versions.blob(1);
        if (contentHash(raw) != versions.int64(3)) {
            report.problems.push_back(where + ": its bytes do not match their hash");
        }
        const auto section = decodeOne(raw, static_cast<int>(versions.int64(2)));
        if (!section) {
            report.problems.push_back(where + ": its bytes do not decode to one section");
            // Without a decoded section the remaining checks have nothing to compare with.
            continue;
        }
        if (section->name != versions.text(5) ||
            section->dateSurvey.formatIsoMillis() != versions.text(6) ||
            static_cast<int>(section->direction) != versions.int64(7)) {
            report.problems.push_back(where + ": name, date or direction differ from its bytes");
        }
        std::vector<Shot> stored;
        shots.bind(1, id);
        while (shots.step()) stored.push_back(shotFrom(shots, 0));
        shots.reset();
        // Compared as whole shot lists, so a missing, extra or changed shot, or a wrong
        // shot_count, is a problem.
        if (stored != section->shots || static_cast<int64_t>(stored.size()) != versions.int64(4)) {
            report.problems.push_back(where + ": its stored shots differ from its bytes");
        }
    }
}

// Every download is rebuilt from its sightings and compared with its raw bytes.
void checkDownloads(Database& db, LibraryCheck& report) {
    Statement downloads = db.prepare(
        "SELECT d.id, d.decode_year, d.section_count, r.bytes, r.hash FROM downloads d "
        "JOIN raw_downloads r ON r.id = d.raw_id ORDER BY d.id");
    Statement sightings = db.prepare(
        "SELECT v.raw FROM sightings g JOIN section_versions v ON v.id = g.version_id "
        "WHERE g.download_id = ? ORDER BY g.position");
    while (downloads.step()) {
        const std::string where = "download " + std::to_string(downloads.int64(0));
        const auto bytes = downloads.blob(3);
        if (contentHash(bytes) != downloads.int64(4)) {
            report.problems.push_back(where + ": its raw bytes do not match their hash");
        }
        std::vector<std::span<const uint8_t>> records;
        // The download is decoded again to the byte ranges of its kept records.
        decodeTransferRecords(bytes, static_cast<int>(downloads.int64(1)),
                              [&](Section&&, bool kept, std::size_t begin, std::size_t end) {
                                  if (kept) records.push_back(bytes.subspan(begin, end - begin));
                              });
        std::size_t position = 0;
        // The record count must match section_count, then each sighting in position order must
        // hold the bytes of the record at that position.
        bool same = static_cast<int64_t>(records.size()) == downloads.int64(2);
        sightings.bind(1, downloads.int64(0));
        while (sightings.step()) {
            // Once false, same stays false; position keeps counting so a surplus of sightings is
            // still caught below.
            same = same && position < records.size() &&
                   sameBytes(sightings.blob(0), records[position]);
            ++position;
        }
        sightings.reset();
        if (!same || position != records.size()) {
            report.problems.push_back(where + ": its sections differ from its raw bytes");
        }
    }
}

}  // namespace

LibraryCheck Library::check() {
    LibraryCheck report;
    try {
        // SQLite's own check comes first; any line but ok is a fault, and the content checks are
        // skipped for a damaged file.
        Statement integrity = db_->prepare("PRAGMA integrity_check");
        while (integrity.step()) {
            const std::string line = integrity.text(0);
            if (line != "ok") report.integrity.push_back(line);
        }
        if (!report.integrity.empty()) return report;
        // One read transaction: a writer meanwhile does not change what is checked.
        db_->exec("BEGIN");
        // The counts are read inside the same snapshot as the checks.
        report.downloads = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM downloads"));
        report.sections = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM sections"));
        report.versions =
            static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM section_versions"));
        report.shots = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM shots"));
        checkVersions(*db_, report);
        checkDownloads(*db_, report);
        db_->exec("COMMIT");
    } catch (const SqliteError& error) {
        // Rolled back with the result ignored, as the failure may have come before BEGIN.
        sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        // Damage found while reading goes into the report instead of being thrown.
        if (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB) {
            report.integrity.push_back(error.what());
            return report;
        }
        throw libraryError(error, path_);
    }
    return report;
}

// The header hash Importer stores, for CorrectionStore's lookup by header.
int64_t sectionHeaderHash(const Section& section) {
    return headerHash(section);
}

// The translation libraryError makes, used by CorrectionStore.
LibraryError libraryErrorOf(const SqliteError& error, const std::string& path) {
    return libraryError(error, path);
}

}  // namespace quavin
