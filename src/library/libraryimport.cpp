// A download kept in the library: its raw bytes once, each section once by
// its content, a section that grew kept as a newer version of it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "contenthash.h"
#include "libraryinternal.h"
#include "transferdecoder.h"

namespace quavin {
namespace {

using namespace libraryinternal;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// Metres as the instrument's centimetres.
int64_t centimetres(double metres) {
    // Keeps one download in the library within one transaction. Its raw bytes are stored once per
    // distinct content, and a downloads row records this import. Each kept section decoded from it
    // goes through Importer::add. A section whose bytes match a kept version only gets a sighting.
    // Otherwise sectionGrownFrom looks for a section with the same header whose kept versions are
    // prefixes of it, or it of them, and addVersion stores a new version with its shots, plus a
    // new section when none relates. kChooseCurrent then picks the section's listed version again,
    // and the ImportResult counts feed keptText.
    return std::llround(metres * 100.0);
}

// The length and depth range of one version, written into its section_versions row.
struct Figures {
    double length = 0.0;
    double minDepth = 0.0;
    double maxDepth = 0.0;
};

// A closing EOC shot of zero length is no leg; every other shot is one, and
// its stations' depths make the section's depth range.
Figures figuresOf(const Section& section) {
    // first makes the range start from the first counted shot rather than from zero, so a section
    // lying wholly between 12 m and 30 m gets minDepth 12. With no counted shots, all three
    // figures stay 0.
    Figures figures;
    bool first = true;
    for (const Shot& shot : section.shots) {
        if (shot.typeShot == TypeShot::EOC && shot.length == 0.0) continue;
        figures.length += shot.length;
        // A shot may go up or down, so its two depths are ordered before they widen the range.
        const auto [low, high] = std::minmax(shot.depthIn, shot.depthOut);
        figures.minDepth = first ? low : std::min(figures.minDepth, low);
        figures.maxDepth = first ? high : std::max(figures.maxDepth, high);
        first = false;
    }
    return figures;
}

// Name, survey time to the millisecond and direction's number, joined by '|'; a direction of 1
// ends the text in "|1".
std::string headerText(const Section& section) {
    return section.name + '|' + section.dateSurvey.formatIsoMillis() + '|' +
           std::to_string(static_cast<int>(section.direction));
}

int64_t headerHash(const Section& section) {
    const std::string text = headerText(section);
    return contentHash(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Whether `shorter` is `longer` cut after fewer shots.
bool isStrictPrefix(const Section& shorter, const Section& longer) {
    // Equal lengths give false, so identical shot lists never count as a prefix. A 5-shot section
    // whose shots equal the first 5 of an 8-shot one is a strict prefix of it; the reverse test is
    // false.
    return shorter.shots.size() < longer.shots.size() &&
           std::equal(shorter.shots.begin(), shorter.shots.end(), longer.shots.begin());
}

bool sameHeader(const Section& a, const Section& b) {
    // Compared field by field, because equal header hashes alone do not prove equal headers.
    return a.name == b.name && a.dateSurvey == b.dateSurvey && a.direction == b.direction;
}

// One download going in: the statements it repeats, prepared once.
class Importer {
public:
    // Each statement is prepared once here and rebound for every section; each is run or reset
    // before its next use. The importer keeps references to db and input, so it must not outlive
    // them.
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

    // Every kept section gets a sighting, known or new, and position_ numbers them 0, 1, 2… in the
    // order add is called.
    void add(const Section& section, std::span<const uint8_t> raw) {
        const int64_t hash = contentHash(raw);
        int64_t versionId = knownVersion(hash, raw);
        if (versionId != 0) {
            // Byte-identical content counts as known, whichever section it belongs to.
            ++result.knownSections;
        } else {
            versionId = addVersion(section, raw, hash);
        }
        insertSighting_.bind(1, downloadId_).bind(2, position_++).bind(3, versionId).run();
    }

    ImportResult result;

private:
    // The version with these bytes; 0 when none. A whole download makes a
    // version seen only in incomplete downloads a whole one.
    int64_t knownVersion(int64_t hash, std::span<const uint8_t> raw) {
        // Several rows can share a hash, so the bytes decide which row, if any, is this content.
        findVersion_.bind(1, hash);
        int64_t found = 0;
        // Starts true so that when nothing matches, no upgrade follows.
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
        // Reset so the statement can be bound again for the next section.
        findVersion_.reset();
        // A version first seen only in incomplete downloads becomes seen_whole once a whole
        // download brings it. The section's current version is chosen again, since that choice
        // prefers versions from whole downloads.
        if (found != 0 && input_.whole && !wasWhole) {
            markWhole_.bind(1, found).run();
            chooseCurrent_.bind(1, sectionId).run();
        }
        return found;
    }

    // The section this content is a shorter or longer version of; 0 when none.
    // Grown means the new content has more shots than every version kept.
    int64_t sectionGrownFrom(const Section& section, bool& grown) {
        // Candidate ids are collected and findHeader_ reset before versionsOf_ runs, so only one
        // of the two statements steps at a time.
        findHeader_.bind(1, headerHash(section));
        std::vector<int64_t> candidates;
        while (findHeader_.step()) candidates.push_back(findHeader_.int64(0));
        findHeader_.reset();
        for (const int64_t candidate : candidates) {
            bool related = false;
            bool longest = true;
            versionsOf_.bind(1, candidate);
            while (versionsOf_.step()) {
                // Each kept version is decoded again from its raw bytes with the year it was first
                // decoded with. A version that does not decode to one section, or has another
                // header, is skipped.
                const auto kept =
                    decodeOne(versionsOf_.blob(0), static_cast<int>(versionsOf_.int64(1)));
                if (!kept || !sameHeader(*kept, section)) continue;
                if (isStrictPrefix(*kept, section) || isStrictPrefix(section, *kept))
                    related = true;
                // Example: kept versions of 5 and 8 shots. New content of 7 shots that starts the
                // 8-shot one is related but not longest, so it is counted as known. New content of
                // 10 shots starting with the 8 is grown.
                if (kept->shots.size() >= section.shots.size()) longest = false;
            }
            versionsOf_.reset();
            // The first related candidate wins. A section with the same header but no prefix
            // relation gives 0, so a separate section with the same header hash is created.
            if (related) {
                grown = longest;
                return candidate;
            }
        }
        return 0;
    }

    int64_t addVersion(const Section& section, std::span<const uint8_t> raw, int64_t hash) {
        bool grown = false;
        int64_t sectionId = sectionGrownFrom(section, grown);
        // No related section: a new sections row is made, stamped with this download as its first.
        if (sectionId == 0) {
            insertSection_.bind(1, headerHash(section))
                .bind(2, std::string_view(section.name))
                .bind(3, std::string_view(section.dateSurvey.formatIsoMillis()))
                .bind(4, int64_t{static_cast<int>(section.direction)})
                .bind(5, downloadId_)
                .run();
            sectionId = db_.lastInsertId();
            ++result.newSections;
        } else if (grown) {
            ++result.grownSections;
        } else {
            ++result.knownSections;  // an earlier, shorter version of a kept section
        }
        const Figures figures = figuresOf(section);
        // decode_year is kept so decodeOne can rebuild the section from raw later, and seen_whole
        // records this download's whole flag.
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
        // Read straight after the insert, before any other statement runs.
        const int64_t versionId = db_.lastInsertId();
        insertShots(versionId, section);
        // Run after the version row exists, since the choice reads versions and copies the chosen
        // one's figures.
        chooseCurrent_.bind(1, sectionId).run();
        return versionId;
    }

    // idx numbers shots from 0 in section order. Lengths, depths and the four passage sizes are
    // stored as centimetres rounded half away from zero: 0.125 m becomes 12.5 and then 13. Other
    // values are bound as they are.
    void insertShots(int64_t versionId, const Section& section) {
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
    // Stamped on every section, version and sighting this importer adds.
    int64_t downloadId_;
    // Next sightings.position; one more per add call.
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
    // Prepared on each call; the hash only narrows the rows, and sameBytes picks the first row
    // with exactly these bytes.
    Statement find = db.prepare("SELECT id, bytes FROM raw_downloads WHERE hash = ?");
    find.bind(1, hash);
    while (find.step()) {
        if (sameBytes(find.blob(1), bytes)) return find.int64(0);
    }
    return 0;
}

}  // namespace

LibraryTime LibraryTime::now() {
    const auto now = std::chrono::system_clock::now();
    // UTC milliseconds since the epoch; the local offset comes from tm_gmtoff, in seconds east of
    // UTC.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // An offset of 19800 s gives 330 minutes.
    return {ms, static_cast<int>(local.tm_gmtoff / 60)};
}

std::string LibraryTime::localText() const {
    // The offset is added to the UTC seconds and gmtime_r breaks that down, so the fields show
    // local wall time. Example: utcMilliseconds 0 with offsetMinutes −90 gives seconds −5400 and
    // "1969-12-31T22:30:00-01:30". Milliseconds are dropped.
    const std::time_t seconds =
        static_cast<std::time_t>(utcMilliseconds / 1000) + std::time_t{offsetMinutes} * 60;
    std::tm t{};
    gmtime_r(&seconds, &t);
    const int offset = std::abs(offsetMinutes);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string keptText(const ImportResult& result) {
    // Grown sections count as new in the headline. With 2 new, 1 grown and 4 known the text is
    // "Kept in your library: 3 new sections, 4 already there (1 section grew)".
    const std::size_t fresh = result.newSections + result.grownSections;
    std::string text = "Kept in your library: " + std::to_string(fresh) +
                       (fresh == 1 ? " new section, " : " new sections, ") +
                       std::to_string(result.knownSections) + " already there";
    if (result.grownSections > 0) {
        text += " (" + std::to_string(result.grownSections) +
                (result.grownSections == 1 ? " section grew)" : " sections grew)");
    }
    // When nothing was added, the whole text is replaced.
    if (!result.added)
        text = "Already in your library: " + std::to_string(result.knownSections) +
               (result.knownSections == 1 ? " section" : " sections");
    return text;
}

ImportResult Library::importDownload(const DownloadInput& input) {
    try {
        const int64_t rawHash = contentHash(input.bytes);
        // Everything up to commit happens in one transaction; the checkpoint and the returned ids
        // come only after it.
        sqlite::Transaction transaction(*db_);
        int64_t rawId = findRawDownload(*db_, rawHash, input.bytes);
        // A download from a source path whose bytes are already kept adds no rows and returns with
        // added false. Its knownSections counts every decoded section, whether or not the callback
        // below would keep it. Without a source path, a repeat gets its own downloads row that
        // shares the existing raw row.
        if (rawId != 0 && input.sourcePath) {
            // A saved copy of a download already kept: nothing to add.
            ImportResult result;
            result.knownSections = decodeSections(input.bytes, input.decodeYear).size();
            return result;
        }
        if (rawId == 0) {
            Statement insertRaw =
                db_->prepare("INSERT INTO raw_downloads(hash, bytes) VALUES (?, ?)");
            insertRaw.bind(1, rawHash).bindBlob(2, input.bytes).run();
            rawId = db_->lastInsertId();
        }
        // section_count starts at 0 and is filled in once the sections are counted.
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
                // Sections the decoder does not keep are skipped. begin and end are byte offsets
                // into input.bytes, so each version's raw bytes are that slice of the download.
                if (!kept) return;
                importer.add(section, input.bytes.subspan(begin, end - begin));
                ++count;
            });
        ImportResult result = importer.result;
        Statement finish =
            db_->prepare("UPDATE downloads SET section_count = ?, new_sections = ? WHERE id = ?");
        finish.bind(1, static_cast<int64_t>(count))
            .bind(2, static_cast<int64_t>(result.newSections + result.grownSections))
            .bind(3, downloadId)
            .run();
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

int64_t sectionHeaderHash(const Section& section) {
    // Exposes the header hash stored in sections.header_hash, so other code can compute the same
    // value.
    return headerHash(section);
}

}  // namespace quavin
