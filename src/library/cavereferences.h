// Stations as the library keeps them. A join, fixed point or station name is
// kept as the shot it was made on (its stable key) and which end of it, so
// that corrections made later never move it; it is found again in the
// sections as corrected now, or named as lost with the reason.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cave.h"
#include "correctedsection.h"
#include "correctionstore.h"
#include "library.h"
#include "sqlitedb.h"

namespace quavin::caveinternal {

// A reference as the library keeps it: a shot of a library section by its
// stable key, and which end of it. Station n of a part is the start of the
// shot that starts there; its last station is the end of its last shot.
struct ShotEnd {
    int64_t sectionId = 0;  // the library section
    ShotKey shot;
    bool toStation = false;

    bool operator==(const ShotEnd&) const = default;
};

// The shot end that names station n of a part.
std::optional<ShotEnd> shotEndOf(int64_t sectionId, const CorrectedSection& part, int station);

// "P01.13" as the section was downloaded, for a station that is no longer in the cave.
std::string downloadedName(const std::string& surveyName, const ShotKey& key, bool toStation);

// Binds a shot end at columns first, first + 1, first + 2 and first + 3.
void bindEnd(sqlite::Statement& statement, int first, const ShotEnd& end);
// The shot end kept at columns first to first + 3 of a row.
ShotEnd endFrom(const sqlite::Statement& row, int first);

// One section of a cave as kept: a library section, or the part of it that
// starts at the shot `split`.
struct CaveRow {
    int64_t rowId = 0;
    int64_t sectionId = 0;  // the library section
    std::optional<ShotKey> split;
    std::string surveyName;
    int64_t tripId = 0;

    // How the cave names it: the library section id, or for a part split off
    // it the negative of its own id.
    int64_t caveSectionId() const { return split ? -rowId : sectionId; }
};

// Where a shot end is in the cave: a station of one of its sections, or why not.
struct Located {
    std::optional<cave::StationRef> station;
    std::string surveyName;  // of the section it is in, when it is
    std::string problem;     // "no longer exists (shot deleted)"
};

// A cave's sections as kept and the corrected parts of their library
// sections (read once each), inside the caller's transaction or read.
class CaveParts {
public:
    CaveParts(Library& library, int64_t caveId)
        : db_(library.database()), caveId_(caveId), corrections_(library) {}

    // Every section of the cave, in the order they were added.
    const std::vector<CaveRow>& rows();
    // The corrected parts of a library section (empty when it cannot be read).
    std::span<const CorrectedSection> partsOf(int64_t sectionId);
    // The part a row is now; nothing when the split that made it was undone.
    std::optional<std::size_t> partIndex(const CaveRow& row);
    // The row the cave names caveSectionId (see CaveRow::caveSectionId); null when none.
    const CaveRow* rowNamed(int64_t caveSectionId);
    // The row that holds a part of a library section; null when the cave does not.
    const CaveRow* rowOfPart(int64_t sectionId, std::size_t part);
    // The name a library section's stations are known by in the cave.
    std::string surveyNameOf(int64_t sectionId);
    // The station of the cave a shot end names. Where a part starts the part
    // before it ends: that station is in whichever of the two the cave holds.
    Located locate(const ShotEnd& end);
    // The station of the cave, checked: its section is in the cave and has
    // that station as corrected. Gives the shot end the library keeps and the
    // station's default name. Throws CaveError naming what is wrong.
    std::pair<ShotEnd, std::string> require(const cave::StationRef& station);

private:
    std::vector<CaveRow> rowsWhere(const char* condition, int64_t value);
    // The cave's sections (parts) of one library section, read once.
    const std::vector<CaveRow>& rowsOf(int64_t sectionId);

    sqlite::Database& db_;
    int64_t caveId_;
    CorrectionStore corrections_;
    std::optional<std::vector<CaveRow>> all_;
    std::map<int64_t, std::vector<CaveRow>> bySection_;
    std::map<int64_t, std::vector<CorrectedSection>> parts_;
};

// A station as the caver reads it now, or as it was downloaded when it is lost.
std::string endName(CaveParts& parts, const ShotEnd& end);

}  // namespace quavin::caveinternal
