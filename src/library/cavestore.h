// Caves kept in the library: their sections (library sections, by id), trips
// with team, notes and calibration, joins, fixed points and the names the
// caver gave stations. Every change is one transaction. A refused change
// (a name taken, a station that does not exist) throws CaveError with one
// line for the caver and leaves the library as it was.
//
// A join, fixed point or station name is given as a station of the section as
// corrected and kept as the shot it is on (its stable key) and which end of
// it, so that corrections made later never move it: load() finds the station
// again in the section as corrected then, and a reference whose station is
// gone (its shot deleted, or split off into a part not in the cave) becomes a
// warning in Cave::referenceWarnings, left out of the cave but kept. A part
// whose split was undone is left out of the cave with a warning too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cave.h"
#include "library.h"

namespace quavin {

class CaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One join of several refused: `index` is its place in what was given.
class CaveJoinError : public CaveError {
public:
    CaveJoinError(std::size_t index, const std::string& what) : CaveError(what), index_(index) {}
    std::size_t index() const { return index_; }

private:
    std::size_t index_;
};

struct CaveListing {
    int64_t id = 0;
    std::string name;
    std::size_t sections = 0;
    std::size_t trips = 0;
};

// What adding sections did.
struct CaveAddResult {
    std::size_t added = 0;         // sections new to the cave
    std::size_t alreadyThere = 0;  // given again: left as they were
    std::size_t newTrips = 0;      // trips made for them
};

// A library section, or a part split off it by a correction: part 0 is the
// section (its first part), 1 the first part split off it (quavin correct's
// ID/2), and so on. In the cave a part is kept as the part that starts at its
// first shot (by that shot's stable key), so a later split elsewhere does not
// change which part it is.
struct SectionPart {
    int64_t sectionId = 0;
    int part = 0;
};

// What removing a section from its cave takes with it (asked before it is
// removed): the joins, fixed points and station names on its stations, in
// words ("P02.0 = P01.13").
struct SectionRemoval {
    std::string section;  // its survey name in the cave: "P02"
    std::vector<std::string> joins;
    std::vector<std::string> fixedPoints;
    std::vector<std::string> stationNames;
};

// One cave edit undone or redone: the cave it changed and what it was, in
// words ("join P02.0 = P01.13 in Grotte Rouge").
struct CaveEditStep {
    int64_t caveId = 0;
    std::string what;
};

class CaveStore {
public:
    // Over an open library; the library outlives the store.
    explicit CaveStore(Library& library);

    // Every cave, by name.
    std::vector<CaveListing> caves();
    // The cave of that name (compared ignoring ASCII case), if any.
    std::optional<int64_t> caveId(const std::string& name);
    // A new, empty cave. Throws CaveError when the name is empty or another
    // cave has it (ignoring case).
    int64_t createCave(const std::string& name);
    // A new cave holding those library sections, made in one transaction:
    // when a section is refused, there is no cave either.
    std::pair<int64_t, CaveAddResult> createCave(const std::string& name,
                                                 std::span<const int64_t> sectionIds);

    // Adds library sections. Each goes to the cave's trip of its day and
    // instrument, made when there is none yet. Throws CaveError for an
    // unknown section id (nothing is added then).
    CaveAddResult addSections(int64_t caveId, std::span<const int64_t> sectionIds);
    // The same for parts of split sections; a part takes its name from the
    // split. Throws CaveError for a part the section does not have.
    CaveAddResult addParts(int64_t caveId, std::span<const SectionPart> parts);
    // The library sections of the same trip as sectionId: surveyed the same
    // day with the same instrument. Empty for an unknown id.
    std::vector<int64_t> tripOf(int64_t sectionId);

    // Replaces a trip's date, instrument, team and notes (not its calibration).
    void updateTrip(const cave::Trip& trip);
    void setCalibration(int64_t tripId, const cave::Calibration& calibration);
    // Several trips of one cave calibrated in one edit (one undo step),
    // in time that grows with the trips, not with the trips times the cave.
    // Refused whole (CaveError) when one calibration is, or the trips are
    // not all of one cave.
    void setCalibrations(std::span<const std::pair<int64_t, cave::Calibration>> calibrations);

    // Gives a station a name of its own; an empty name gives back "SECTION.N".
    // Throws CaveError when another station of the cave has that name:
    // "entrance" is already the name of P03.7.
    void renameStation(int64_t caveId, const cave::StationRef& station, const std::string& name);

    // "a is b". Throws CaveError for a station not in the cave, a station
    // joined to itself, or a join that is already there.
    int64_t addJoin(int64_t caveId, const cave::StationRef& a, const cave::StationRef& b);
    // Several joins in one transaction: when one is refused (as addJoin
    // refuses it, or the same pair given twice) none is made, and the
    // CaveJoinError says which. The joins' ids, in the order given.
    std::vector<int64_t> addJoins(
        int64_t caveId, std::span<const std::pair<cave::StationRef, cave::StationRef>> pairs);
    void removeJoin(int64_t caveId, int64_t joinId);
    int64_t addFixedPoint(int64_t caveId, const cave::FixedPoint& point);
    void removeFixedPoint(int64_t caveId, int64_t fixedPointId);

    // The cave's new name. Throws CaveError when the name is empty or another
    // cave has it (ignoring case), or for an unknown cave.
    void renameCave(int64_t caveId, const std::string& name);
    // Deletes the cave with its trips, joins, fixed points and station names;
    // its sections stay in the library. Throws CaveError for an unknown cave.
    void deleteCave(int64_t caveId);
    // What removeSection would take with it; sectionId as the cave names it
    // (CaveSection::sectionId: negative for a part). Throws CaveError for a
    // section not in the cave.
    SectionRemoval sectionRemoval(int64_t caveId, int64_t sectionId);
    // Takes the section out of the cave, with its joins, fixed points and
    // station names (and its trip when no other section is on it); the
    // library keeps the section.
    void removeSection(int64_t caveId, int64_t sectionId);

    // Every change above (and making a cave) is a cave edit, kept in the
    // library in the order made, across caves: undo() restores the cave the
    // latest edit in force changed as it was before it (a deleted cave comes
    // back whole), redo() makes the latest undone edit again; a new edit ends
    // what could be redone. Kept in the file, so a new store (the tool, the
    // window after a restart) undoes the last edit made before. Nothing when
    // there is none; CaveError when it cannot be undone (another cave has
    // taken the name back meanwhile).
    std::optional<CaveEditStep> undo();
    std::optional<CaveEditStep> redo();
    // What undo() and redo() would do, in words; nothing when none.
    std::optional<CaveEditStep> nextUndo();
    std::optional<CaveEditStep> nextRedo();

    // The whole cave with its sections decoded and its references resolved
    // (see above). Throws CaveError for an unknown id.
    cave::Cave load(int64_t caveId);
    // The cave's sections with their shots, in the order they were added: the
    // one place the cave reads shots from the library.
    std::vector<cave::CaveSection> caveSections(int64_t caveId);

private:
    Library& library_;
};

}  // namespace quavin
