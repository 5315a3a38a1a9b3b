/*
 * Keeps corrections as rows of one table in the order made, with one mark in correction_state:
 * rows at or below it count, rows above it are undone. correctStored checks a correction against
 * the section with its counting layer applied, removes every undone row and inserts the new one as
 * the mark, all in one write transaction. undo and redo move only the mark, with statements
 * prepared on first use. The read methods apply the counting layer to a library section, or to
 * decoded sections found by name, date and direction.
 */
#include "correctionstore.h"

#include <algorithm>
#include <map>
#include <utility>

#include "correctionvalue.h"
#include "sqlitedb.h"

namespace quavin {
namespace {

using sqlite::SqliteError;
using sqlite::Statement;

// The corrections up to the mark count; the undone ones follow it.
#define QUAVIN_APPLIED_UP_TO "(SELECT applied_up_to FROM correction_state)"

// The last column is computed, not stored: 1 when the row lies above the mark, which storedFrom
// reads as undone.
constexpr const char* kColumns =
    "id, section_id, made_utc_ms, utc_offset_minutes, kind, shot_downloaded, shot_inserted, "
    "field, station, value, previous, id > " QUAVIN_APPLIED_UP_TO;

// Reads a row laid out as kColumns; a kind or field name this build does not know reads as
// SetValue or Length.
StoredCorrection storedFrom(const Statement& row) {
    StoredCorrection stored;
    stored.id = row.int64(0);
    stored.sectionId = row.int64(1);
    stored.made = LibraryTime{row.int64(2), static_cast<int>(row.int64(3))};
    Correction& c = stored.correction;
    c.kind = kindNamed(row.textView(4)).value_or(Correction::Kind::SetValue);
    c.shot = ShotKey{static_cast<int>(row.int64(5)), static_cast<int>(row.int64(6))};
    c.field = fieldNamed(row.textView(7)).value_or(ShotField::Length);
    c.station = static_cast<int>(row.int64(8));
    c.value = row.text(9);
    c.previous = row.text(10);
    stored.undone = row.int64(11) != 0;
    return stored;
}

// The key the lookup of corrected sections uses: name, date and direction.
std::string headerKey(const std::string& name, const std::string& surveyed, int64_t direction) {
    // The NUL separators keep a name from running into its date, so two different headers never
    // give the same key; correctedIds builds it both from the table's columns and from decoded
    // sections.
    return name + '\0' + surveyed + '\0' + std::to_string(direction);
}

// Compares the shots only over the shorter section: an 8-shot section equal to the first 8 shots
// of a 12-shot one is related, and an empty section is related to any.
bool prefixRelated(const Section& a, const Section& b) {
    const std::size_t n = std::min(a.shots.size(), b.shots.size());
    return std::equal(a.shots.begin(), a.shots.begin() + static_cast<std::ptrdiff_t>(n),
                      b.shots.begin());
}

}  // namespace

// The header hash narrows the search and the name, date and direction columns confirm it, so a
// hash collision never picks a foreign section.
std::optional<int64_t> CorrectionStore::sectionIdOf(const Section& section) {
    std::vector<int64_t> candidates;
    try {
        Statement query = library_.database().prepare(
            "SELECT id FROM sections WHERE header_hash = ? AND name = ? AND surveyed = ? AND "
            "direction = ? ORDER BY id");
        query.bind(1, sectionHeaderHash(section))
            .bind(2, std::string_view(section.name))
            .bind(3, std::string_view(section.dateSurvey.formatIsoMillis()))
            .bind(4, int64_t{static_cast<int>(section.direction)});
        while (query.step()) candidates.push_back(query.int64(0));
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library_.path());
    }
    // No candidate or exactly one: no content comparison is needed.
    if (candidates.size() <= 1) {
        return candidates.empty() ? std::nullopt : std::optional(candidates.front());
    }
    // Two sections with the same name and minute: the one this content is a
    // version of.
    for (const int64_t candidate : candidates) {
        // Loads the listed version of this one candidate, through a one-element span over the loop
        // variable.
        const std::vector<Section> kept = library_.sectionsById(std::span(&candidate, 1));
        if (!kept.empty() && prefixRelated(kept.front(), section)) return candidate;
    }
    // No candidate shares its shots with this content: the oldest section, the lowest id, is
    // taken.
    return candidates.front();
}

// Only rows at or below the mark count, in id order, which is the order applyCorrections receives
// them in.
std::vector<Correction> CorrectionStore::layer(int64_t sectionId) {
    std::vector<Correction> corrections;
    try {
        Statement query = library_.database().prepare(
            std::string("SELECT ") + kColumns +
            " FROM corrections WHERE section_id = ? AND id <= " QUAVIN_APPLIED_UP_TO
            " ORDER BY id");
        query.bind(1, sectionId);
        while (query.step()) corrections.push_back(storedFrom(query).correction);
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library_.path());
    }
    return corrections;
}

// Undone rows are included; storedFrom marks them from the computed last column.
std::vector<StoredCorrection> CorrectionStore::history(std::optional<int64_t> sectionId) {
    std::vector<StoredCorrection> list;
    try {
        Statement query = library_.database().prepare(
            std::string("SELECT ") + kColumns + " FROM corrections" +
            (sectionId ? " WHERE section_id = ?" : "") + " ORDER BY id");
        if (sectionId) query.bind(1, *sectionId);
        while (query.step()) list.push_back(storedFrom(query));
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library_.path());
    }
    return list;
}

// Without a section given, correctStored loads the library's listed version.
CorrectionOutcome CorrectionStore::correct(int64_t sectionId, const Correction& correction) {
    return correctStored(sectionId, nullptr, correction);
}

// The section on show is checked against instead of the listed version.
CorrectionOutcome CorrectionStore::correct(int64_t sectionId, const Section& downloaded,
                                           const Correction& correction) {
    return correctStored(sectionId, &downloaded, correction);
}

// The check, the value replaced and the insert all happen under the write
// lock, against the layer as the file holds it: a correction another program
// made meanwhile counts, whatever the caller last saw.
CorrectionOutcome CorrectionStore::correctStored(int64_t sectionId, const Section* downloaded,
                                                 const Correction& correction) {
    StoredCorrection stored;
    stored.sectionId = sectionId;
    stored.made = LibraryTime::now();
    try {
        sqlite::Database& db = library_.database();
        sqlite::Transaction transaction(db);
        // Checked first so an unknown id is refused with a reason; nothing has been written when
        // any refusal returns.
        if (db.scalar("SELECT count(*) FROM sections WHERE id = " + std::to_string(sectionId)) ==
            0) {
            return {std::nullopt, "the library has no section " + std::to_string(sectionId)};
        }
        std::vector<Section> kept;
        // No section was passed: the listed version is loaded into kept, which lives to the end of
        // the call, since downloaded then points into it.
        if (!downloaded) {
            kept = library_.sectionsById(std::span(&sectionId, 1));
            if (kept.empty()) {
                return {std::nullopt, "the library has no section " + std::to_string(sectionId)};
            }
            downloaded = &kept.front();
        }
        // The current state may be several parts, as a split gives two; refusal and canonical both
        // judge the correction against all of them.
        const std::vector<CorrectedSection> current =
            applyCorrections(*downloaded, layer(sectionId));
        if (const std::optional<std::string> reason = refusal(current, correction)) {
            return {std::nullopt, *reason};
        }
        // canonical fills in the stored form, previous included, from that same current state.
        stored.correction = canonical(current, correction);
        const Correction& c = stored.correction;
        // Undone rows are dropped before the insert: a new correction ends redo, and no row is
        // left above the mark.
        db.exec("DELETE FROM corrections WHERE id > " QUAVIN_APPLIED_UP_TO);
        Statement insert = db.prepare(
            "INSERT INTO corrections(section_id, made_utc_ms, utc_offset_minutes, kind, "
            "shot_downloaded, shot_inserted, field, station, value, previous) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, sectionId)
            .bind(2, stored.made.utcMilliseconds)
            .bind(3, int64_t{stored.made.offsetMinutes})
            .bind(4, kindName(c.kind))
            .bind(5, int64_t{c.shot.downloaded})
            .bind(6, int64_t{c.shot.inserted})
            .bind(7, fieldName(c.field))
            .bind(8, int64_t{c.station})
            .bind(9, std::string_view(c.value))
            .bind(10, std::string_view(c.previous))
            .run();
        // The new row's id becomes the mark, so it counts and is the first one undo finds.
        stored.id = db.lastInsertId();
        Statement mark = db.prepare("UPDATE correction_state SET applied_up_to = ?");
        mark.bind(1, stored.id).run();
        transaction.commit();
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library_.path());
    }
    return {std::move(stored), {}};
}

namespace {

// Runs a one-value query and turns SQLite's failure into LibraryError, as every method here does.
bool exists(Library& library, const char* query) {
    try {
        return library.database().scalar(query) != 0;
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library.path());
    }
}

// Undo and redo steps are many and small: each is committed without waiting
// for the disk (the write-ahead log still makes it whole or absent, and it
// survives the program stopping); the next correction, synced, takes them
// along. A correction itself is always synced.
class UnsyncedSteps {
public:
    // Lowers syncing on this connection for the object's life; the destructor puts it back to
    // FULL, the level the library constructor sets.
    explicit UnsyncedSteps(sqlite::Database& db) : db_(db) {
        db_.exec("PRAGMA synchronous = NORMAL");
    }
    ~UnsyncedSteps() {
        try {
            db_.exec("PRAGMA synchronous = FULL");
        } catch (...) {  // the connection keeps working; only the sync level stays lower
        }
    }
    UnsyncedSteps(const UnsyncedSteps&) = delete;
    UnsyncedSteps& operator=(const UnsyncedSteps&) = delete;

private:
    sqlite::Database& db_;
};

}  // namespace

// Undo finds the last correction that counts and moves the mark before it;
// redo finds the first undone one and moves the mark onto it.
struct CorrectionStore::Statements {
    // Prepared once on the first undo or redo and kept; the queries read the mark through the
    // subquery, so only the two mark updates take a bound value.
    explicit Statements(sqlite::Database& db)
        : lastApplied(db.prepare(std::string("SELECT ") + kColumns +
                                 " FROM corrections WHERE id = (SELECT max(id) FROM corrections "
                                 "WHERE id <= " QUAVIN_APPLIED_UP_TO ")")),
          firstUndone(db.prepare(std::string("SELECT ") + kColumns +
                                 " FROM corrections WHERE id = (SELECT min(id) FROM corrections "
                                 "WHERE id > " QUAVIN_APPLIED_UP_TO ")")),
          markBefore(db.prepare("UPDATE correction_state SET applied_up_to = "
                                "coalesce((SELECT max(id) FROM corrections WHERE id < ?), 0)")),
          markAt(db.prepare("UPDATE correction_state SET applied_up_to = ?")) {}
    Statement lastApplied;
    Statement firstUndone;
    // Sets the mark to the highest id below the one undone, or 0 when there is none: with ids 1, 2
    // and 5 counting, undoing 5 leaves the mark at 2, and redo then finds 5 as the first id above
    // it.
    Statement markBefore;
    Statement markAt;
};

CorrectionStore::CorrectionStore(Library& library) : library_(library) {}

CorrectionStore::~CorrectionStore() = default;

// The unsynced guard is made before the transaction, so it is destroyed after it: the sync level
// goes back to FULL only once the transaction object is gone.
std::optional<UndoStep> CorrectionStore::step(bool undo) {
    try {
        sqlite::Database& db = library_.database();
        if (!statements_) statements_ = std::make_unique<Statements>(db);
        Statement& find = undo ? statements_->lastApplied : statements_->firstUndone;
        Statement& mark = undo ? statements_->markBefore : statements_->markAt;
        const UnsyncedSteps unsynced(db);
        sqlite::Transaction transaction(db);
        std::optional<StoredCorrection> found;
        // find takes no parameters: it reads the mark itself and yields at most one row.
        if (find.step()) found = storedFrom(find);
        // Reset at once, so the prepared statement is ready for the next step whether or not a row
        // was found.
        find.reset();
        // Nothing to undo or redo: the mark is left untouched.
        if (!found) return std::nullopt;
        mark.bind(1, found->id).run();
        transaction.commit();
        return UndoStep{found->sectionId, found->correction};
    } catch (const SqliteError& error) {
        // Any statement may have stopped midway; each is reset so the next call starts from a
        // fresh state.
        if (statements_) {
            statements_->lastApplied.reset();
            statements_->firstUndone.reset();
            statements_->markBefore.reset();
            statements_->markAt.reset();
        }
        throw libraryErrorOf(error, library_.path());
    }
}

std::optional<UndoStep> CorrectionStore::undo() {
    return step(true);
}

std::optional<UndoStep> CorrectionStore::redo() {
    return step(false);
}

// True when some correction counts, the same rows lastApplied searches.
bool CorrectionStore::canUndo() {
    return exists(library_,
                  "SELECT EXISTS (SELECT 1 FROM corrections WHERE id <= " QUAVIN_APPLIED_UP_TO ")");
}

bool CorrectionStore::canRedo() {
    return exists(library_,
                  "SELECT EXISTS (SELECT 1 FROM corrections WHERE id > " QUAVIN_APPLIED_UP_TO ")");
}

// Empty when the id is unknown or its listed version cannot be loaded.
std::vector<CorrectedSection> CorrectionStore::corrected(int64_t sectionId) {
    // The section and its corrections as one commit left them.
    const sqlite::ReadTransaction snapshot(library_.database());
    const std::vector<Section> kept = library_.sectionsById(std::span(&sectionId, 1));
    if (kept.empty()) return {};
    return applyCorrections(kept.front(), layer(sectionId));
}

// Parts are moved out of each corrected result in order; an unknown id adds nothing.
std::vector<Section> CorrectionStore::correctedSections(std::span<const int64_t> sectionIds) {
    const sqlite::ReadTransaction snapshot(library_.database());
    std::vector<Section> sections;
    for (const int64_t id : sectionIds) {
        for (CorrectedSection& part : corrected(id)) sections.push_back(std::move(part.section));
    }
    return sections;
}

// One query groups the sections with counting corrections by header; each decoded section is
// matched against those keys before the costlier sectionIdOf runs for it. The count column is
// stored, but only a key's presence is used.
std::vector<std::optional<int64_t>> CorrectionStore::correctedIds(
    const std::vector<Section>& downloaded) {
    // Only the few sections that have corrections are looked up one by one.
    std::map<std::string, int> correctedHeaders;
    try {
        Statement query = library_.database().prepare(
            "SELECT s.name, s.surveyed, s.direction, count(DISTINCT s.id) FROM sections s "
            "WHERE s.id IN (SELECT section_id FROM corrections WHERE id <= " QUAVIN_APPLIED_UP_TO
            ") GROUP BY s.name, s.surveyed, s.direction");
        while (query.step()) {
            correctedHeaders[headerKey(query.text(0), query.text(1), query.int64(2))] =
                static_cast<int>(query.int64(3));
        }
    } catch (const SqliteError& error) {
        throw libraryErrorOf(error, library_.path());
    }
    std::vector<std::optional<int64_t>> ids(downloaded.size());
    // No corrected header at all: every entry stays nothing without looking at the sections.
    if (correctedHeaders.empty()) return ids;
    for (std::size_t i = 0; i < downloaded.size(); ++i) {
        const Section& section = downloaded[i];
        // Built from the same formatIsoMillis text the surveyed column was written with, so a
        // decoded section matches its stored header exactly.
        if (correctedHeaders.contains(headerKey(section.name, section.dateSurvey.formatIsoMillis(),
                                                static_cast<int>(section.direction)))) {
            ids[i] = sectionIdOf(section);
        }
    }
    return ids;
}

// One read snapshot covers the header query and every layer read.
std::vector<CorrectedSection> CorrectionStore::corrected(const std::vector<Section>& downloaded) {
    const sqlite::ReadTransaction snapshot(library_.database());
    const std::vector<std::optional<int64_t>> ids = correctedIds(downloaded);
    std::vector<CorrectedSection> result;
    result.reserve(downloaded.size());
    for (std::size_t i = 0; i < downloaded.size(); ++i) {
        std::vector<CorrectedSection> parts =
            ids[i] ? applyCorrections(downloaded[i], layer(*ids[i])) : uncorrected(downloaded[i]);
        for (CorrectedSection& part : parts) result.push_back(std::move(part));
    }
    return result;
}

SectionList CorrectionStore::correctedList(std::vector<Section> downloaded) {
    const sqlite::ReadTransaction snapshot(library_.database());
    const std::vector<std::optional<int64_t>> ids = correctedIds(downloaded);
    SectionList list;
    list.sections.reserve(downloaded.size());
    for (std::size_t i = 0; i < downloaded.size(); ++i) {
        if (!ids[i]) {
            list.sections.push_back(std::move(downloaded[i]));
            continue;
        }
        // Qualified so the free function that turns corrected parts into a list is called, not
        // this member.
        SectionList parts = quavin::correctedList(applyCorrections(downloaded[i], layer(*ids[i])));
        for (std::size_t p = 0; p < parts.sections.size(); ++p) {
            list.sections.push_back(std::move(parts.sections[p]));
            // corrections and notes grow only when a part has some, to the current length of
            // sections: with five sections and a correction only on the third, corrections ends
            // with three entries, the first two empty.
            if (p < parts.corrections.size() && !parts.corrections[p].empty()) {
                list.corrections.resize(list.sections.size());
                list.corrections.back() = std::move(parts.corrections[p]);
            }
            if (p < parts.notes.size() && !parts.notes[p].empty()) {
                list.notes.resize(list.sections.size());
                list.notes.back() = std::move(parts.notes[p]);
            }
        }
    }
    return list;
}

}  // namespace quavin
