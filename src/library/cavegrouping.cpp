/*
 * Gives the sections added to a cave a trip and a unique survey name. SurveyNames and TripsByDay
 * each read the cave's rows once, when constructed, and then track in memory what the batch adds.
 * Rows added by other means after construction are not seen.
 */
#include "cavegrouping.h"

#include "asciitext.h"
#include "cavestore.h"
#include "cavestoresupport.h"
#include "surveyname.h"

namespace quavin::caveinternal {

using sqlite::Database;
using sqlite::Statement;

std::optional<SectionFacts> sectionFacts(Database& db, int64_t sectionId) {
    // The LEFT JOIN keeps a section that has no download; its instrument is then null.
    Statement query = db.prepare(
        "SELECT s.name, s.surveyed, coalesce(d.instrument_serial, d.instrument_name), "
        "s.shot_count FROM sections s LEFT JOIN downloads d ON d.id = s.first_download "
        "WHERE s.id = ?");
    query.bind(1, sectionId);
    if (!query.step()) return std::nullopt;
    return SectionFacts{query.text(0), query.text(1), query.optionalText(2), query.int64(3)};
}

SurveyNames::SurveyNames(Database& db, int64_t caveId) {
    Statement query = db.prepare("SELECT survey_name FROM cave_sections WHERE cave_id = ?");
    query.bind(1, caveId);
    while (query.step()) taken_.insert(asciiLower(query.textView(0)));
}

std::string SurveyNames::take(const std::string& sectionName) {
    const std::string base = sanitizedSurveyName(sectionName);
    std::string candidate = base;
    // There is one counter per lowercased base. With "A" and "a-2" taken, take("A") returns "A-3"
    // and leaves the counter at 4, so a later take("a") tries "a-4" first.
    int& counter = next_.try_emplace(asciiLower(base), 2).first->second;
    while (taken_.contains(asciiLower(candidate))) {
        candidate = base + "-" + std::to_string(counter++);
    }
    taken_.insert(asciiLower(candidate));
    return candidate;
}

TripsByDay::TripsByDay(Database& db, int64_t caveId) : db_(db), caveId_(caveId) {
    Statement query = db.prepare(
        "SELECT id, trip_date, instrument FROM cave_trips WHERE cave_id = ? ORDER BY id");
    query.bind(1, caveId);
    while (query.step()) {
        // try_emplace over rows in id order keeps the lowest-id trip of each day and instrument.
        trips_.try_emplace({dayOf(query.text(1)), query.optionalText(2)}, query.int64(0));
    }
}

int64_t TripsByDay::tripFor(const SectionFacts& facts, bool& made) {
    const auto key = std::pair{dayOf(facts.surveyed), facts.instrument};
    if (const auto it = trips_.find(key); it != trips_.end()) return it->second;
    Statement insert =
        db_.prepare("INSERT INTO cave_trips (cave_id, trip_date, instrument) VALUES (?, ?, ?)");
    // A new trip's date is the section's full surveyed text, while the map key uses dayOf of it.
    insert.bind(1, caveId_).bind(2, textOf(facts.surveyed)).bind(3, facts.instrument);
    insert.run();
    // Only ever set to true, never back to false.
    made = true;
    const int64_t id = db_.lastInsertId();
    trips_.emplace(key, id);
    return id;
}

}  // namespace quavin::caveinternal

namespace quavin {

using caveinternal::dayOf;
using caveinternal::guarded;
using caveinternal::sectionFacts;
using caveinternal::textOf;
using sqlite::Database;
using sqlite::Statement;

std::vector<int64_t> CaveStore::tripOf(int64_t sectionId) {
    return guarded(library_, [&](Database& db) {
        std::vector<int64_t> ids;
        const auto facts = sectionFacts(db, sectionId);
        if (!facts) return ids;
        Statement query = db.prepare(
            "SELECT s.id FROM sections s LEFT JOIN downloads d ON d.id = s.first_download "
            "WHERE substr(s.surveyed, 1, 10) = ? "
            "AND coalesce(d.instrument_serial, d.instrument_name) IS ? ORDER BY s.surveyed, s.id");
        // IS matches a null instrument to null. The section itself is in the result, and an
        // unknown id gives an empty list.
        query.bind(1, textOf(dayOf(facts->surveyed))).bind(2, facts->instrument);
        while (query.step()) ids.push_back(query.int64(0));
        return ids;
    });
}

}  // namespace quavin
