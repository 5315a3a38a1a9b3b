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
#include "section.h"
#include "sectionlist.h"

namespace quavin {

// The corrections of some sections, keyed by sectionKey(): a copy a worker
// can apply while the window goes on.
using CorrectionLayers = std::unordered_map<std::string, std::vector<Correction>>;

class CorrectionBook {
public:
    CorrectionBook();
    ~CorrectionBook();

    // Keeps corrections in the library at path (created when missing) and
    // loads the ones it holds; nothing: no library, corrections are refused.
    // Returns why the library cannot be used, or nothing.
    std::optional<std::string> setLibrary(const std::optional<std::string>& path);
    bool available() const;
    // Why corrections cannot be made now (no library); empty when they can.
    const std::string& unavailableReason() const { return unavailable_; }

    // A section as downloaded, by what the library recognises it by.
    static std::string sectionKey(const Section& downloaded);

    bool hasCorrections(const Section& downloaded) const;
    const std::vector<Correction>& correctionsOf(const Section& downloaded) const;
    // The section with its corrections applied (its parts, when split).
    std::vector<CorrectedSection> corrected(const Section& downloaded) const;

    // Checks, stores and applies one correction; the reason when refused.
    std::optional<std::string> correct(const Section& downloaded, Correction correction);

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // What Undo and Redo would do, in words: "the length of shot 3 in ABC".
    std::string undoText() const;
    std::string redoText() const;
    // The section key the last undo or redo touched; nothing when none was done.
    std::optional<std::string> undo();
    std::optional<std::string> redo();

    // Changes with every correction, undo and redo.
    uint64_t generation() const { return generation_; }

    // The corrections of the listed sections that have any.
    CorrectionLayers layersFor(const SectionList& list) const;
    // The list as views and exports use it: each section corrected, split
    // sections as two. Pure, for a worker thread.
    static SectionList correctedList(const SectionList& list, const CorrectionLayers& layers);

private:
    struct Done {
        std::string section;  // sectionKey
        std::string name;     // the section's name as shown when it was made
        Correction correction;
    };
    static std::string describe(const Done& done);

    std::string unavailable_;
    std::optional<std::string> libraryPath_;
    CorrectionLayers layers_;
    std::vector<Done> undo_;
    std::vector<Done> redo_;
    uint64_t generation_ = 1;
};

// Something in a shot worth a second look; never applied by itself.
struct ShotHint {
    ShotKey shot;
    std::optional<ShotField> field;  // the cell; nothing: the whole shot
    std::string reason;
};
// The hints of a corrected section: in and out readings of a shot that
// disagree (headings or pitches by more than 2 degrees), a station whose depth
// was read twice more than 0.3 m apart, a leg much longer than the others, a
// depth change that the pitches do not explain.
std::vector<ShotHint> hintsFor(const CorrectedSection& part);

// The words of a correction as Undo and Redo name it.
std::string describeCorrection(const Correction& correction, const std::string& sectionName);

}  // namespace quavin
