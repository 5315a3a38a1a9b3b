/*
 * Turns stations that the cave names (a section id and a station number) into the shot ends the
 * library keeps, and shot ends back into stations. CaveParts reads the cave's cave_sections rows
 * and the corrected parts of each library section lazily, and caches both in maps whose filled
 * entries are never changed, so the pointers and spans it hands out stay valid while it lives.
 * require goes from a station to a shot end. locate goes from a shot end to the station as
 * corrected now, and endName falls back to the downloaded name when locate finds none. bindEnd and
 * endFrom keep a shot end in four adjacent columns in the same order.
 */
#include "cavereferences.h"

#include <set>

#include "cavestore.h"

namespace quavin::caveinternal {

using cave::StationRef;
using sqlite::Database;
using sqlite::Statement;

namespace {

// Counts the live (not deleted) shots before index shot, which is the station number that shot
// starts at: with shots live, deleted, live, shot 2 starts at station 1.
int liveBefore(const CorrectedSection& part, std::size_t shot) {
    int live = 0;
    for (std::size_t i = 0; i < shot; ++i) live += part.shots[i].deleted ? 0 : 1;
    return live;
}

// A deleted shot's end still exists where a shot that counts ends or starts
// there: the one before it (for its start) or after it (for its end).
bool endSurvives(std::span<const CorrectedSection> parts, std::size_t p, std::size_t i,
                 bool toStation) {
    const std::vector<CorrectedShot>& shots = parts[p].shots;
    // A live shot's ends always exist. For a deleted shot's far end, the next shot must be live,
    // or at a part's last shot the next part's first shot; for its near end, the shot before, or
    // the previous part's last shot. An empty neighbouring part counts as no shot.
    if (!shots[i].deleted) return true;
    if (toStation) {
        if (i + 1 < shots.size()) return !shots[i + 1].deleted;
        return p + 1 < parts.size() && !parts[p + 1].shots.empty() &&
               !parts[p + 1].shots.front().deleted;
    }
    if (i > 0) return !shots[i - 1].deleted;
    return p > 0 && !parts[p - 1].shots.empty() && !parts[p - 1].shots.back().deleted;
}

}  // namespace

// The shot end that names station n of a part.
std::optional<ShotEnd> shotEndOf(int64_t sectionId, const CorrectedSection& part, int station) {
    // Negative numbers name no station. A part with no live shots has only station 0, named by the
    // start of its first (deleted) shot, or by a default-constructed ShotKey when the part has no
    // shots at all.
    if (station < 0) return std::nullopt;
    if (part.live.empty() && station == 0) {
        // A section without shots has its station 0 only.
        const ShotKey key = part.shots.empty() ? ShotKey{} : part.shots.front().key;
        return ShotEnd{sectionId, key, false};
    }
    // Other numbers go through the part's stationRef; when it gives nothing, nothing is returned.
    const auto ref = part.stationRef(static_cast<std::size_t>(station));
    if (!ref) return std::nullopt;
    return ShotEnd{sectionId, ref->shot, ref->toStation};
}

// "P01.13" as the section was downloaded, for a station that is no longer in the cave.
std::string downloadedName(const std::string& surveyName, const ShotKey& key, bool toStation) {
    // A downloaded shot (inserted 0) starts at its downloaded number and ends one further on:
    // downloaded 12 gives station 12 for its start and 13 for its end. A shot typed by hand has no
    // number of its own, so it is named after the end of downloaded shot 12, station 13, whichever
    // end is asked.
    if (key.inserted == 0) {
        return cave::defaultStationName(surveyName, key.downloaded + (toStation ? 1 : 0));
    }
    return "the station typed by hand after " +
           cave::defaultStationName(surveyName, key.downloaded + 1);
}

// Binds a shot end at columns first, first + 1, first + 2 and first + 3.
void bindEnd(Statement& statement, int first, const ShotEnd& end) {
    // The end flag is written as 0 or 1; endFrom reads the four columns back in this same order.
    statement.bind(first, end.sectionId)
        .bind(first + 1, int64_t{end.shot.downloaded})
        .bind(first + 2, int64_t{end.shot.inserted})
        .bind(first + 3, int64_t{end.toStation ? 1 : 0});
}

// Reads the columns bindEnd writes, narrowing the key numbers back to int and taking any non-zero
// flag as the far end.
ShotEnd endFrom(const Statement& row, int first) {
    return ShotEnd{
        row.int64(first),
        ShotKey{static_cast<int>(row.int64(first + 1)), static_cast<int>(row.int64(first + 2))},
        row.int64(first + 3) != 0};
}

// Reads every row of the cave once. Sections that rowsOf already read keep their vectors
// untouched, so pointers into them stay valid; every other section gets its rows from this one
// read, in position order.
const std::vector<CaveRow>& CaveParts::rows() {
    if (!all_) {
        all_ = rowsWhere("", 0);
        std::set<int64_t> read;  // sections whose rows were read on their own already
        for (const auto& [sectionId, rows] : bySection_) read.insert(sectionId);
        for (const CaveRow& row : *all_) {
            if (!read.contains(row.sectionId)) bySection_[row.sectionId].push_back(row);
        }
    }
    return *all_;
}

// Corrects each library section at most once. The map never changes an entry once made, so the
// returned span stays valid across later calls.
std::span<const CorrectedSection> CaveParts::partsOf(int64_t sectionId) {
    auto it = parts_.find(sectionId);
    if (it == parts_.end()) {
        it = parts_.emplace(sectionId, corrections_.corrected(sectionId)).first;
    }
    return it->second;
}

// An unsplit row is part 0 whenever the section has parts. A split row is the part, from 1 on,
// whose first shot has the split key; if the corrections no longer start a part there, nothing is
// found.
std::optional<std::size_t> CaveParts::partIndex(const CaveRow& row) {
    const std::span<const CorrectedSection> parts = partsOf(row.sectionId);
    if (!row.split) return parts.empty() ? std::nullopt : std::optional<std::size_t>(0);
    for (std::size_t p = 1; p < parts.size(); ++p) {
        if (!parts[p].shots.empty() && parts[p].shots.front().key == *row.split) return p;
    }
    return std::nullopt;
}

// A negative id is minus a cave_sections row id, so its library section is looked up first; a
// positive id is the library section itself. Either way, the row is then found among the cave's
// rows of that section by comparing caveSectionId.
const CaveRow* CaveParts::rowNamed(int64_t caveSectionId) {
    int64_t sectionId = caveSectionId;
    if (caveSectionId < 0) {
        Statement query =
            db_.prepare("SELECT section_id FROM cave_sections WHERE cave_id = ? AND id = ?");
        query.bind(1, caveId_).bind(2, -caveSectionId);
        if (!query.step()) return nullptr;
        sectionId = query.int64(0);
    }
    for (const CaveRow& row : rowsOf(sectionId)) {
        if (row.caveSectionId() == caveSectionId) return &row;
    }
    return nullptr;
}

// Compares each of the section's rows by its current part, which corrects the section if that has
// not been done yet.
const CaveRow* CaveParts::rowOfPart(int64_t sectionId, std::size_t part) {
    for (const CaveRow& row : rowsOf(sectionId)) {
        if (partIndex(row) == part) return &row;
    }
    return nullptr;
}

// Prefers the row holding part 0, then any row of the section, then the original name from its
// corrections, and last a made-up "section N" when the section cannot be read.
std::string CaveParts::surveyNameOf(int64_t sectionId) {
    if (const CaveRow* row = rowOfPart(sectionId, 0)) return row->surveyName;
    if (!rowsOf(sectionId).empty()) return rowsOf(sectionId).front().surveyName;
    const std::span<const CorrectedSection> parts = partsOf(sectionId);
    return parts.empty() ? "section " + std::to_string(sectionId) : parts[0].originalName;
}

// Searches every part for the shot's key; a key found in no part means the corrections took the
// shot out.
Located CaveParts::locate(const ShotEnd& end) {
    const std::span<const CorrectedSection> parts = partsOf(end.sectionId);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const CorrectedSection& part = parts[p];
        for (std::size_t i = 0; i < part.shots.size(); ++i) {
            if (part.shots[i].key != end.shot) continue;
            if (!endSurvives(parts, p, i, end.toStation)) {
                return {std::nullopt, {}, "no longer exists (shot deleted)"};
            }
            // A live shot's far end is one station past its start. A surviving end of a deleted
            // shot lies at its start, since the shot adds no station. Example: in a part of 5 live
            // shots, the far end of the last shot is station 5.
            const int from = liveBefore(part, i);
            const int station = end.toStation && !part.shots[i].deleted ? from + 1 : from;
            std::vector<std::pair<std::size_t, int>> places{{p, station}};
            // Station 0 of part p is also the last station of part p - 1, and a part's last
            // station is also station 0 of part p + 1. The station goes to the first of these
            // places whose part the cave holds: station 5 above is also tried as station 0 of the
            // next part.
            if (station == 0 && p > 0) {
                places.emplace_back(p - 1, static_cast<int>(parts[p - 1].live.size()));
            }
            if (station == static_cast<int>(part.live.size()) && p + 1 < parts.size()) {
                places.emplace_back(p + 1, 0);
            }
            for (const auto& [where, number] : places) {
                if (const CaveRow* row = rowOfPart(end.sectionId, where)) {
                    return {StationRef{row->caveSectionId(), number}, row->surveyName, {}};
                }
            }
            // No place is held by the cave; the message tells a split-off part apart from the
            // section's first part.
            if (p > 0) {
                return {std::nullopt,
                        {},
                        "was split off into " + part.section.name + ", which is not in the cave"};
            }
            return {std::nullopt, {}, "is in " + part.section.name + ", which is not in the cave"};
        }
    }
    return {std::nullopt, {}, "no longer exists (its shot was taken out)"};
}

// Checks, in order: that the cave names the section, that the split behind its row still holds,
// and that the number is within the part as corrected now. For a part of 5 live shots, the message
// gives stations 0 to 5.
std::pair<ShotEnd, std::string> CaveParts::require(const StationRef& station) {
    const CaveRow* row = rowNamed(station.sectionId);
    if (!row) {
        throw CaveError("Section " + std::to_string(station.sectionId) + " is not in the cave.");
    }
    const std::string name = cave::defaultStationName(row->surveyName, station.station);
    const auto part = partIndex(*row);
    if (!part) {
        throw CaveError(row->surveyName +
                        " is no longer a part of its section: the split that made it was "
                        "undone.");
    }
    const CorrectedSection& corrected = partsOf(row->sectionId)[*part];
    const auto end = shotEndOf(row->sectionId, corrected, station.station);
    if (!end) {
        throw CaveError("There is no station " + name + ": " + row->surveyName +
                        " has stations 0 to " + std::to_string(corrected.live.size()) + ".");
    }
    return {*end, name};
}

// condition is appended to the SQL as it stands and, when not empty, must carry the one extra
// parameter, which is bound to value. A NULL split_downloaded marks the row of the section's first
// part; otherwise the split key is read from both split columns.
std::vector<CaveRow> CaveParts::rowsWhere(const char* condition, int64_t value) {
    Statement query = db_.prepare(
        std::string("SELECT id, section_id, split_downloaded, split_inserted, survey_name, "
                    "trip_id FROM cave_sections WHERE cave_id = ?") +
        condition + " ORDER BY position");
    query.bind(1, caveId_);
    if (*condition) query.bind(2, value);
    std::vector<CaveRow> rows;
    while (query.step()) {
        CaveRow row;
        row.rowId = query.int64(0);
        row.sectionId = query.int64(1);
        if (!query.isNull(2)) {
            row.split = ShotKey{static_cast<int>(query.int64(2)), static_cast<int>(query.int64(3))};
        }
        row.surveyName = query.text(4);
        row.tripId = query.int64(5);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Once rows() has read the whole cave, every section with rows is already in the map, so a missing
// one has none and gets an empty vector without a query.
const std::vector<CaveRow>& CaveParts::rowsOf(int64_t sectionId) {
    auto it = bySection_.find(sectionId);
    if (it == bySection_.end()) {
        it = bySection_
                 .emplace(sectionId, all_ ? std::vector<CaveRow>()
                                          : rowsWhere(" AND section_id = ?", sectionId))
                 .first;
    }
    return it->second;
}

// A station as the caver reads it now, or as it was downloaded when it is lost.
std::string endName(CaveParts& parts, const ShotEnd& end) {
    // When locate finds no station, the shot end is named as it was downloaded, under the
    // section's current survey name.
    const Located at = parts.locate(end);
    if (at.station) return cave::defaultStationName(at.surveyName, at.station->station);
    return downloadedName(parts.surveyNameOf(end.sectionId), end.shot, end.toStation);
}

}  // namespace quavin::caveinternal
