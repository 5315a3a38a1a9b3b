// Sections, their versions and downloads read back from the library.
#include <algorithm>
#include <unordered_map>

#include "contenthash.h"
#include "libraryinternal.h"

namespace quavin {
namespace {

using namespace libraryinternal;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// The surveyed column: "yyyy-MM-ddTHH:mm:ss.SSS" as formatIsoMillis writes it.
LocalDateTime parseIso(std::string_view text) {
    // Reads back what the import stores: sections listed by their current version's figures,
    // downloads, one section's versions, and a version decoded again from its kept raw bytes.
    // Library::version checks those bytes against their stored content hash before decoding and
    // throws Corrupt on a mismatch; sectionsById goes through it for each section's current
    // version. Every method turns a SqliteError into libraryError naming the file.
    LocalDateTime t;
    std::size_t at = 0;
    // Reads up to digits characters as a number, stopping early at the end of the text, then steps
    // over one more character as the separator without checking it.
    auto number = [&](std::size_t digits) {
        int value = 0;
        for (std::size_t i = 0; i < digits && at < text.size(); ++i, ++at) {
            value = value * 10 + (text[at] - '0');
        }
        ++at;  // the separator
        return value;
    };
    // The year's width is taken from the first '-', so a four-digit year gives yearDigits 4. Text
    // with no '-' leaves every field at its default.
    const std::size_t yearDigits = text.find('-');
    if (yearDigits == std::string_view::npos) return t;
    t.year = number(yearDigits);
    t.month = number(2);
    t.day = number(2);
    t.hour = number(2);
    t.minute = number(2);
    t.second = number(2);
    t.millisecond = number(3);
    return t;
}

LibraryTime timeFrom(const Statement& row, int column) {
    // column holds UTC milliseconds and column + 1 the offset in minutes.
    return {row.int64(column), static_cast<int>(row.int64(column + 1))};
}

}  // namespace

std::vector<LibrarySection> Library::sections() {
    try {
        struct Origin {
            std::optional<std::string> serial, name, path;
        };
        std::unordered_map<int64_t, Origin> origins;
        Statement downloads = db_->prepare(
            "SELECT id, instrument_serial, instrument_name, source_path FROM downloads");
        // latest is the highest download id; a section is new when its current version first came
        // in that download.
        int64_t latest = 0;
        while (downloads.step()) {
            latest = std::max(latest, downloads.int64(0));
            origins[downloads.int64(0)] = {downloads.optionalText(1), downloads.optionalText(2),
                                           downloads.optionalText(3)};
        }
        // The last column is 1 when the current version's last shot row has type 3 and length 0,
        // and 0 when no such row exists.
        Statement query = db_->prepare(
            "SELECT id, current_version, version_count, name, surveyed, direction, shot_count, "
            "length_m, depth_min_m, depth_max_m, version_first_download, seen_whole, "
            "first_download, coalesce((SELECT type = 3 AND length_cm = 0 FROM shots WHERE "
            "version_id = current_version AND idx = shot_count - 1), 0) FROM sections");
        std::vector<LibrarySection> list;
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
            s.isNew = query.int64(10) == latest;
            s.onlyIncomplete = query.int64(11) == 0;
            s.firstDownload = query.int64(12);
            s.endMark = query.int64(13) != 0;
            // A first_download with no downloads row gives an Origin with all three values empty.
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
            const int64_t key =
                ((((int64_t{d.year} * 16 + d.month) * 32 + d.day) * 32 + d.hour) * 64 + d.minute) *
                    64 +
                d.second;
            order.emplace_back(-key, static_cast<uint32_t>(i));
        }
        std::sort(order.begin(), order.end(), [&list](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : list[a.second].id > list[b.second].id;
        });
        std::vector<LibrarySection> sorted;
        sorted.reserve(list.size());
        // Each section is moved once, in sorted order, into the returned list.
        for (const auto& [key, i] : order) sorted.push_back(std::move(list[i]));
        return sorted;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<LibraryDownload> Library::downloads() {
    try {
        // Newest download first. The byte count is the shared raw row's length, so two downloads
        // of the same bytes each report it.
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
        Statement query = db_->prepare(
            "SELECT id, shot_count, first_download, seen_whole FROM section_versions "
            "WHERE section_id = ? ORDER BY shot_count, id");
        query.bind(1, sectionId);
        std::vector<SectionVersion> list;
        while (query.step()) {
            // Ordered by shot count and then id. The last field is true when no whole download
            // brought the version.
            list.push_back({query.int64(0), static_cast<std::size_t>(query.int64(1)),
                            query.int64(2), query.int64(3) == 0});
        }
        return list;
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

std::vector<Section> Library::sectionsById(std::span<const int64_t> sectionIds) {
    std::vector<Section> list;
    try {
        Statement query = db_->prepare("SELECT current_version FROM sections WHERE id = ?");
        // Ids with no section, or whose current version does not decode, are skipped, so the list
        // can be shorter than sectionIds; the order follows sectionIds. A Corrupt error from
        // version stops the whole call.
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
        // An unknown version id gives nothing, as does raw that does not decode to one section.
        if (!query.step()) return std::nullopt;
        if (contentHash(query.blob(0)) != query.int64(2)) {
            throw LibraryError(LibraryError::Kind::Corrupt,
                               quoted(path()) + " is damaged: the kept bytes of " +
                                   sectionLabel(query.text(3), query.textView(4), versionId) +
                                   " no longer match their hash, so it is not used; "
                                   "quavin library check lists what is damaged.");
        }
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
        // An unknown download gives an empty vector.
        if (!query.step()) return {};
        const auto bytes = query.blob(0);
        // Copied out, since the blob view belongs to the statement's current row.
        return {bytes.begin(), bytes.end()};
    } catch (const SqliteError& error) {
        throw libraryError(error, path_);
    }
}

}  // namespace quavin
