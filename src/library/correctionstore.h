// The caver's corrections kept in the library: a layer over each library
// section, each correction with when it was made and the value it replaced.
// The raw download and the section as first decoded never change. Undo and
// redo follow the order corrections were made in, across sections, and are
// kept in the file: a new CorrectionStore on the same library undoes the last
// correction made before the program stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "correctedsection.h"
#include "correction.h"
#include "library.h"
#include "section.h"
#include "sectionlist.h"

namespace quavin {

struct StoredCorrection {
    int64_t id = 0;  // its place in the order corrections were made in
    int64_t sectionId = 0;
    LibraryTime made;
    Correction correction;  // with the value it replaced in `previous`
    bool undone = false;    // undone, and not yet redone
};

// What correct() did: stored it, or refused it with the reason (nothing stored).
struct CorrectionOutcome {
    std::optional<StoredCorrection> stored;
    std::string reason;

    bool made() const { return stored.has_value(); }
};

// One step of undo or redo: which correction of which section.
struct UndoStep {
    int64_t sectionId = 0;
    Correction correction;
};

// Every call throws LibraryError as the Library does (DiskFull, Unavailable,
// Corrupt); a write that fails leaves the corrections as they were.
class CorrectionStore {
public:
    explicit CorrectionStore(Library& library);
    ~CorrectionStore();
    CorrectionStore(const CorrectionStore&) = delete;
    CorrectionStore& operator=(const CorrectionStore&) = delete;

    // The library section a decoded section (from a download, a DMP file or
    // the library) belongs to, by its name, date and direction; nothing when
    // the library does not keep it.
    std::optional<int64_t> sectionIdOf(const Section& section);

    // The corrections in force for a section (made and not undone), in order.
    std::vector<Correction> layer(int64_t sectionId);
    // Every correction kept, undone ones included, in the order made; for one
    // section, or all sections when sectionId is nothing.
    std::vector<StoredCorrection> history(std::optional<int64_t> sectionId = std::nullopt);

    // Checks a correction of the section against its corrected state (values
    // as typed, the shot or station it names), and keeps it in canonical form
    // with the value it replaced. The check and the value replaced are taken
    // inside the write transaction, against the corrections the file holds
    // then (another program's included). A new correction ends what could be
    // redone. The second overload takes the section as downloaded (the
    // version on show, which may be an earlier one than the library lists).
    CorrectionOutcome correct(int64_t sectionId, const Correction& correction);
    CorrectionOutcome correct(int64_t sectionId, const Section& downloaded,
                              const Correction& correction);

    // Undoes the latest correction in force, of whichever section; nothing
    // when there is none. Redo makes the latest undone one count again. A
    // step survives the program stopping or being killed at once; a power
    // cut may take back the last steps (never a correction: those are synced).
    std::optional<UndoStep> undo();
    std::optional<UndoStep> redo();
    bool canUndo();
    bool canRedo();

    // A library section (its listed version) with its corrections: one entry
    // per part (a split gives two); empty for an unknown id.
    std::vector<CorrectedSection> corrected(int64_t sectionId);
    // The corrected sections of library section ids, in order, split parts
    // one after the other; unknown ids are skipped. What caves process.
    std::vector<Section> correctedSections(std::span<const int64_t> sectionIds);
    // A decoded list (a download, a DMP file) with the corrections the library
    // keeps for its sections; sections the library does not know stay as they are.
    std::vector<CorrectedSection> corrected(const std::vector<Section>& downloaded);
    // The same as a list for the exports (correctedList), taking the sections
    // over: those without corrections are moved in as they are, so a full
    // memory with a few corrections costs little more than the raw export.
    SectionList correctedList(std::vector<Section> downloaded);

private:
    struct Statements;
    // The library section of each decoded section that has corrections in
    // force (nothing for the others).
    std::vector<std::optional<int64_t>> correctedIds(const std::vector<Section>& downloaded);
    std::optional<UndoStep> step(bool undo);
    CorrectionOutcome correctStored(int64_t sectionId, const Section* downloaded,
                                    const Correction& correction);

    Library& library_;
    std::unique_ptr<Statements> statements_;
};

}  // namespace quavin
