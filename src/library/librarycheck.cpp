// quavin library check: SQLite's integrity check, then every kept section
// version and download compared with its raw bytes, in one read.
#include "contenthash.h"
#include "libraryinternal.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using namespace libraryinternal;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// Each stored section version is checked against its raw bytes: the bytes are hashed again and
// decoded with the year kept beside them, then the result is compared with the stored name, date,
// direction, shots and shot count. Each mismatch adds one problem line naming the section.
void checkVersions(Database& db, LibraryCheck& report) {
    Statement versions = db.prepare(
        "SELECT v.id, v.raw, v.decode_year, v.content_hash, v.shot_count, s.name, s.surveyed, "
        "s.direction FROM section_versions v JOIN sections s ON s.id = v.section_id "
        "ORDER BY v.id");
    // One shots statement serves every version: it is bound to each version id in turn and reset
    // after its rows are read, so the next bind starts fresh.
    Statement shots = db.prepare(std::string("SELECT ") + kShotColumns +
                                 " FROM shots WHERE version_id = ? ORDER BY idx");
    while (versions.step()) {
        const int64_t id = versions.int64(0);
        const std::string where = sectionLabel(versions.text(5), versions.textView(6), id);
        const auto raw = versions.blob(1);
        // A hash mismatch is recorded but decoding still goes ahead, so one damaged version can
        // add several problem lines.
        if (contentHash(raw) != versions.int64(3)) {
            report.problems.push_back(where + ": its bytes do not match their hash");
        }
        const auto section = decodeOne(raw, static_cast<int>(versions.int64(2)));
        // Bytes that do not decode to one section cannot be compared field by field, so this
        // version's remaining checks are skipped.
        if (!section) {
            report.problems.push_back(where + ": its bytes do not decode to one section");
            continue;
        }
        // The date is compared as its ISO text with milliseconds, the form it is held in the
        // surveyed column.
        if (section->name != versions.text(5) ||
            section->dateSurvey.formatIsoMillis() != versions.text(6) ||
            static_cast<int>(section->direction) != versions.int64(7)) {
            report.problems.push_back(where + ": name, date or direction differ from its bytes");
        }
        std::vector<Shot> stored;
        shots.bind(1, id);
        while (shots.step()) stored.push_back(shotFrom(shots, 0));
        shots.reset();
        // The shot rows and the stored shot_count must both agree with the decoded shots: 12
        // decoded shots with matching rows but a shot_count of 11 is still reported.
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
        // The decoder reports each record's byte range; only the records it marks as kept are
        // collected, in order, so records[i] should equal the raw bytes of the sighting at
        // position i.
        decodeTransferRecords(bytes, static_cast<int>(downloads.int64(1)),
                              [&](Section&&, bool kept, std::size_t begin, std::size_t end) {
                                  if (kept) records.push_back(bytes.subspan(begin, end - begin));
                              });
        std::size_t position = 0;
        // The number of kept records must also equal the stored section_count.
        bool same = static_cast<int64_t>(records.size()) == downloads.int64(2);
        sightings.bind(1, downloads.int64(0));
        while (sightings.step()) {
            // Once a sighting differs, same stays false, but position keeps counting the
            // sightings.
            same = same && position < records.size() &&
                   sameBytes(sightings.blob(0), records[position]);
            ++position;
        }
        sightings.reset();
        // Fewer sightings than records leaves position short; more sightings already failed the
        // bounds test above.
        if (!same || position != records.size()) {
            report.problems.push_back(where + ": its sections differ from its raw bytes");
        }
    }
}

}  // namespace

LibraryCheck Library::check() {
    LibraryCheck report;
    try {
        Statement integrity = db_->prepare("PRAGMA integrity_check");
        while (integrity.step()) {
            const std::string line = integrity.text(0);
            if (line != "ok") report.integrity.push_back(line);
        }
        // When SQLite reports damage, the content checks are skipped, so the report carries only
        // integrity lines and zero counts.
        if (!report.integrity.empty()) return report;
        // One read transaction: a writer meanwhile does not change what is checked.
        db_->exec("BEGIN");
        report.downloads = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM downloads"));
        report.sections = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM sections"));
        report.versions =
            static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM section_versions"));
        report.shots = static_cast<std::size_t>(db_->scalar("SELECT count(*) FROM shots"));
        checkVersions(*db_, report);
        checkDownloads(*db_, report);
        db_->exec("COMMIT");
    } catch (const SqliteError& error) {
        // The rollback's result is ignored: the error may have come before BEGIN, and a failed
        // rollback must not replace the original error.
        sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        // Damage found while reading becomes an integrity line, so check still returns a report;
        // any other failure is thrown as a LibraryError.
        if (error.code() == SQLITE_CORRUPT || error.code() == SQLITE_NOTADB) {
            report.integrity.push_back(error.what());
            return report;
        }
        throw libraryError(error, path_);
    }
    return report;
}

}  // namespace quavin
