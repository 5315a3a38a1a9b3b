// A download removed from the library, refused when a section it would
// take away holds the caver's work.
#include <map>
#include <set>

#include "libraryinternal.h"

namespace quavin {

using namespace libraryinternal;
using sqlite::Database;
using sqlite::SqliteError;
using sqlite::Statement;

// Removes one download in a single transaction. The versions it sighted are split into going
// (sighted by no other download) and kept. refuseLosingWork runs before any delete and throws when
// a section losing a version is in a cave or has corrections. Then the going versions and their
// shots, the download's sightings and row, and its raw bytes unless another download shares them
// are deleted. Kept versions get their origin and wholeness worked out again from the sightings
// left. Each touched section is deleted when it has no versions left; otherwise its first download
// and current version are chosen again.
RemovedDownload Library::removeDownload(int64_t downloadId) {
    try {
        sqlite::Transaction transaction(*db_);
        Statement find = db_->prepare("SELECT raw_id FROM downloads WHERE id = ?");
        find.bind(1, downloadId);
        if (!find.step()) {
            throw LibraryError(
                LibraryError::Kind::Missing,
                "no download " + std::to_string(downloadId) + " in " + quoted(path()));
        }
        const int64_t rawId = find.int64(0);
        // Reset before other statements run in the transaction.
        find.reset();

        // The versions it brought, and whether another download brought them too.
        Statement brought = db_->prepare(
            "SELECT DISTINCT g.version_id, v.section_id, NOT EXISTS (SELECT 1 FROM sightings o "
            "WHERE o.version_id = g.version_id AND o.download_id <> ?1) FROM sightings g "
            "JOIN section_versions v ON v.id = g.version_id WHERE g.download_id = ?1");
        brought.bind(1, downloadId);
        std::vector<int64_t> kept;
        std::vector<int64_t> going;
        std::set<int64_t> sections;
        // Only sections that lose a version are checked for work. Example: a section with versions
        // 3 and 4, where only 4 was sighted by this download alone, gives {section: 1}.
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
        // Runs before any delete, so a refusal leaves the library unchanged.
        refuseLosingWork(changed);

        Statement removeShots = db_->prepare("DELETE FROM shots WHERE version_id = ?");
        Statement removeVersion = db_->prepare("DELETE FROM section_versions WHERE id = ?");
        // Shots are deleted before the version row they belong to.
        for (const int64_t version : going) {
            removeShots.bind(1, version).run();
            removeVersion.bind(1, version).run();
        }
        Statement removeSightings = db_->prepare("DELETE FROM sightings WHERE download_id = ?");
        removeSightings.bind(1, downloadId).run();
        Statement removeRecord = db_->prepare("DELETE FROM downloads WHERE id = ?");
        removeRecord.bind(1, downloadId).run();
        // The raw bytes stay while any other download still refers to them.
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
        // A kept version may lose its earliest sighting or its only whole one, so both values are
        // worked out again from the sightings left.
        for (const int64_t version : kept) versionOrigin.bind(1, version).run();
        Statement remaining =
            db_->prepare("SELECT count(*) FROM section_versions WHERE section_id = ?");
        Statement removeSection = db_->prepare("DELETE FROM sections WHERE id = ?");
        Statement sectionOrigin = db_->prepare(
            "UPDATE sections SET first_download = (SELECT min(first_download) FROM "
            "section_versions WHERE section_id = ?1) WHERE id = ?1");
        Statement chooseCurrent = db_->prepare(kChooseCurrent);
        RemovedDownload removed;
        // sections holds every section the download touched, including those whose versions all
        // stay.
        for (const int64_t section : sections) {
            remaining.bind(1, section);
            const int64_t versions = remaining.step() ? remaining.int64(0) : 0;
            remaining.reset();
            // A section left with no versions is deleted and counted as removed; versionsRemoved
            // counts only versions lost by sections that survive.
            if (versions == 0) {
                removeSection.bind(1, section).run();
                ++removed.sectionsRemoved;
                continue;
            }
            if (changed.count(section)) removed.versionsRemoved += changed[section];
            sectionOrigin.bind(1, section).run();
            // The removed version may have been the current one, or seen_whole may have changed,
            // so the choice is made again.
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
        // Works by section, not by version: a section with any version sighted by another download
        // is not listed, even when it loses a version.
        Statement query = db_->prepare(
            "SELECT s.name, s.surveyed FROM sections s WHERE EXISTS (SELECT 1 FROM "
            "section_versions v JOIN sightings g ON g.version_id = v.id WHERE v.section_id = s.id "
            "AND g.download_id = ?1) AND NOT EXISTS (SELECT 1 FROM section_versions v JOIN "
            "sightings g ON g.version_id = v.id WHERE v.section_id = s.id AND g.download_id <> ?1) "
            "ORDER BY s.surveyed, s.id");
        query.bind(1, downloadId);
        std::vector<std::string> names;
        while (query.step()) {
            // The surveyed text is cut to 16 characters and its 11th character becomes a space, so
            // minutes are shown and seconds dropped.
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
    // For each section losing a version, the cave reason wins over corrections, and the cave with
    // the lowest id is named. A section id with no row gives no reason. The label names the
    // section's current version.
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
            if (!used.isNull(3)) {
                reasons +=
                    (reasons.empty() ? "" : "; ") + label + " is in the cave " + used.text(3);
            } else if (used.int64(4) != 0) {
                reasons += (reasons.empty() ? "" : "; ") + label + " has corrections";
            }
        }
        used.reset();
    }
    // All reasons are joined with "; " and thrown together as one Refused error; with none,
    // removal goes ahead.
    if (reasons.empty()) return;
    throw LibraryError(LibraryError::Kind::Refused,
                       "The download was not removed: " + reasons +
                           ". Removing it would take that work away with the section.");
}

}  // namespace quavin
