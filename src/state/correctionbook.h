// The caver's corrections as the window uses them: for each section as
// downloaded, the layer of corrections over it, and one undo and redo history
// across every section. Corrections live in the survey library; without one
// (keeping downloads switched off) every correction is refused with a reason
// that says so, never dropped silently.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "correctedsection.h"
#include "correction.h"
#include "correctionstore.h"
#include "library.h"
#include "section.h"

namespace quavin {

class CorrectionBook {
public:
    CorrectionBook();
    ~CorrectionBook();

    // Keeps corrections in the library at path (created when missing) and
    // loads the ones it holds. Without `keep` (keeping downloads switched
    // off) the corrections a library file already holds are shown, as the
    // exports write them, but new ones, undo and redo are refused with the
    // reason; nothing: no library at all. Returns why the library cannot be
    // used (corrections are then refused with that reason), or nothing.
    std::optional<std::string> setLibrary(const std::optional<std::string>& path, bool keep = true);
    bool available() const { return unavailable_.empty(); }
    // Why corrections cannot be made now; empty when they can.
    const std::string& unavailableReason() const { return unavailable_; }

    // A section as downloaded, by what the library recognises it by (name,
    // date and direction).
    static std::string sectionKey(const Section& downloaded);

    bool hasCorrections(const Section& downloaded) const;
    const std::vector<Correction>& correctionsOf(const Section& downloaded) const;
    // The section with its corrections applied (its parts, when split).
    std::vector<CorrectedSection> corrected(const Section& downloaded) const;
    // The same, shared and kept: the book keeps the last section it corrected
    // until the next correction, undo or redo, so a correction checked against
    // the section a page shows does not apply its corrections once more.
    using SharedParts = std::shared_ptr<const std::vector<CorrectedSection>>;
    SharedParts correctedShared(const Section& downloaded) const;

    // Checks, stores and applies one correction; the reason when refused
    // (nothing is stored then).
    std::optional<std::string> correct(const Section& downloaded, const Correction& correction);

    bool canUndo() const;
    bool canRedo() const;
    // What Undo and Redo would do, in words: "the length of shot 3 in ABC".
    std::string undoText() const;
    std::string redoText() const;
    // Undoes or redoes the latest correction, of whichever section; the
    // reason when the library could not do it.
    std::optional<std::string> undo();
    std::optional<std::string> redo();

    // Changes with every correction, undo, redo and library change.
    uint64_t generation() const { return generation_; }

private:
    struct Known {
        int64_t id = 0;
        std::string name;  // as downloaded, for the words of undo and redo
    };
    void openLibrary();
    void load();
    void reloadLayer(int64_t sectionId);
    const StoredCorrection* latestInForce() const;
    const StoredCorrection* nextToRedo() const;
    std::string describe(const StoredCorrection& stored) const;
    std::optional<std::string> step(bool undo);
    SharedParts cachedParts(const Section& downloaded) const;
    SharedParts computeParts(const Section& downloaded) const;

    std::string unavailable_;
    std::optional<std::string> path_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<CorrectionStore> store_;
    std::vector<StoredCorrection> history_;  // every correction kept, in the order made
    std::unordered_map<int64_t, std::vector<Correction>> layers_;  // in force, by section id
    std::unordered_map<std::string, Known> known_;  // sectionKey -> the library's section
    std::unordered_map<int64_t, std::string> names_;
    uint64_t generation_ = 1;
    // The last section corrected, as of `generation`.
    struct LastCorrected {
        uint64_t generation = 0;
        Section downloaded;
        SharedParts parts;
    };
    mutable LastCorrected last_;
};

// The words of a correction as Undo and Redo name it.
std::string describeCorrection(const Correction& correction, const std::string& sectionName);

}  // namespace quavin
