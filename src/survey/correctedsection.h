// A section with its corrections applied: what every view and export uses,
// with, per shot, what was corrected and what the instrument had recorded.
// Pure: the section as downloaded is never changed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "correction.h"
#include "section.h"
#include "sectionlist.h"

namespace quavin {

// One shot of a corrected section, deleted ones included.
struct CorrectedShot {
    struct Original {
        ShotField field;
        std::string value;  // as downloaded (or as typed, for an inserted shot)
    };
    ShotKey key;
    Shot shot;  // the corrected values (a deleted shot keeps its last ones)
    bool deleted = false;
    bool inserted = false;  // typed by hand
    bool reversed = false;  // reversed an odd number of times
    std::string note;
    std::vector<Original> originals;  // the corrected fields, in ShotField order

    bool corrected(ShotField field) const { return original(field) != nullptr; }
    // The value before correction of a corrected field; null when not corrected.
    const std::string* original(ShotField field) const;
    bool changed() const { return deleted || inserted || !originals.empty(); }
};

struct CorrectedSection {
    // The corrected section: live shots only, corrected name. Shot k runs from
    // station k to station k + 1.
    Section section;
    // Every shot of this part in order, deleted ones included.
    std::vector<CorrectedShot> shots;
    // For each shot of `section`, its index in `shots`.
    std::vector<std::size_t> live;
    // One per station of `section` (shots + 1); "" where there is no note.
    std::vector<std::string> stationNotes;
    std::string originalName;  // the name as downloaded
    int part = 0;              // 0, or 1, 2 ... for the sections split off it

    bool renamed() const { return section.name != originalName; }
    // True when anything differs from the section as downloaded.
    bool changed() const;
    // The key of the shot that starts at station `station` of `section`, or,
    // for the last station, of the shot that ends there (with toStation set).
    struct StationRef {
        ShotKey shot;
        bool toStation = false;
    };
    std::optional<StationRef> stationRef(std::size_t station) const;
};

// Applies the corrections in order. A correction that names a shot the
// section does not have (a key never inserted, an insert over an existing
// key) is passed over: it cannot change anything. A split gives one more
// section; one at the first station or after the last shot splits nothing.
std::vector<CorrectedSection> applyCorrections(const Section& downloaded,
                                               std::span<const Correction> corrections);

// The same for a section without corrections (every shot as downloaded).
std::vector<CorrectedSection> uncorrected(const Section& downloaded);

// Why a correction cannot be made on `current` (the result of the layer so far,
// for all parts of one downloaded section): a refused value, a shot or station
// the section lacks, a split at an end. Nothing when it can. Values are checked
// as typed; the correction's value should then be replaced by the canonical
// text (see canonical).
std::optional<std::string> refusal(std::span<const CorrectedSection> current,
                                   const Correction& correction);
// The correction with its value in canonical form and `previous` filled in from
// `current`; call only when refusal() gave nothing.
Correction canonical(std::span<const CorrectedSection> current, Correction correction);

// The next free key for a shot typed by hand after shot `after` (downloaded -1:
// before the first shot).
ShotKey insertedKeyAfter(std::span<const CorrectedSection> current, int after);

// The correction that inserts a shot typed by hand (FIELD=VALUE words, see
// checkShotFields) after shot `after` (-1: before the first), under the next
// free key. Without a depthIn the shot starts at the depth of the station it
// starts from (a depth of 0 would send the leg to the surface).
Correction insertion(std::span<const CorrectedSection> current, int after, std::string typed);

// The corrected sections alone, in order.
std::vector<Section> sectionsOf(std::span<const CorrectedSection> corrected);

// The notes of a corrected section: its live shots' and its stations'.
SectionNotes notesOf(const CorrectedSection& corrected);

// The corrected sections as a list every view and export reads, each with
// its changeLines and its notes.
SectionList correctedList(std::span<const CorrectedSection> corrected);

// One line per change, for the comment an export gives a corrected survey:
// "shot 3 (3-4): length 12.34, was 12.43", "shot 5 (5-6) deleted", "name
// was ABC", "split off ABC at station 7". Notes are not changes: the exports
// write them where they belong (notesOf).
std::vector<std::string> changeLines(const CorrectedSection& corrected);

}  // namespace quavin
