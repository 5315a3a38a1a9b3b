// The caver's corrections as the window uses them: for each section as
// downloaded, the layer of corrections over it, and one undo and redo history
// across every section. Corrections live in the survey library; without one
// (keeping downloads switched off) every correction is refused with a reason
// that says so, never dropped silently.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "correctedsection.h"
#include "correction.h"
#include "correctionstore.h"
#include "library.h"
#include "section.h"

namespace quavin {

class LibraryService;
struct LibraryContext;

// What an undo or redo did: the words of the step done, or why none was.
struct StepOutcome {
    std::optional<std::string> done;  // "the length of shot 3 in ABC"
    std::string reason;
};

// The book is the window's copy of the corrections the library holds, read
// through the library service: it is read again whenever the library's
// generation moves, whoever moved it. Every change goes to the library,
// which checks it against what it holds; the copy follows.
class CorrectionBook : public QObject {
    Q_OBJECT

public:
    explicit CorrectionBook(QObject* parent = nullptr);
    ~CorrectionBook() override;

    // Keeps corrections in the service's library and reads the ones it holds.
    // Without `keep` (keeping downloads switched off) the corrections a
    // library file already holds are shown, as the exports write them, but
    // new ones, undo and redo are refused with the reason; nullptr: no
    // library at all. A library that cannot be read is said by
    // unavailableReason() once the book has tried.
    void setLibrary(LibraryService* service, bool keep = true);
    bool available() const { return unavailable_.empty(); }
    // Why corrections cannot be made now; empty when they can.
    const std::string& unavailableReason() const { return unavailable_; }

    // A section as downloaded, by its name, date and direction (not enough
    // to tell two sections apart: the book keys corrections by library id).
    static std::string sectionKey(const Section& downloaded);
    // The library section a section on show is, as far as the copy knows:
    // the one whose kept content it is (or a part of, for a cut download).
    std::optional<int64_t> sectionIdOf(const Section& downloaded) const;

    bool hasCorrections(const Section& downloaded) const;
    const std::vector<Correction>& correctionsOf(const Section& downloaded) const;
    // The section with its corrections applied (its parts, when split).
    std::vector<CorrectedSection> corrected(const Section& downloaded) const;
    // The same, shared and kept: the book keeps the last section it corrected
    // until the corrections change, so a page that shows it and the book's
    // checks do not apply its corrections once more.
    using SharedParts = std::shared_ptr<const std::vector<CorrectedSection>>;
    SharedParts correctedShared(const Section& downloaded) const;

    // Why the correction is refused against what the window shows now (a
    // value that does not read, a shot that is not there); nothing when it
    // may go to the library, which checks it again against what it holds.
    std::optional<std::string> quickRefusal(const Section& downloaded,
                                            const Correction& correction) const;
    // Sends one correction to the library, which checks it inside its write
    // against the corrections it holds and keeps it with the value it
    // replaced; the reason when refused (nothing is stored then).
    QCoro::Task<std::optional<std::string>> correct(Section downloaded, Correction correction);

    bool canUndo() const;
    bool canRedo() const;
    // What Undo and Redo would do, in words: "the length of shot 3 in ABC".
    std::string undoText() const;
    std::string redoText() const;
    // Undoes or redoes the latest correction, of whichever section, as the
    // library holds them; says what was done or why nothing was.
    QCoro::Task<StepOutcome> undo();
    QCoro::Task<StepOutcome> redo();

    // A change sent to the library and not back yet (an import may hold it).
    bool waiting() const { return waiting_ > 0; }
    // A change waiting, or the corrections being read again.
    bool busy() const { return waiting_ > 0 || reloading_; }
    // Changes with every copy read from the library.
    uint64_t generation() const { return generation_; }
    // Reads the library's corrections again (the generation moved).
    QCoro::Task<> reload();

signals:
    // The copy changed, or a change was sent or came back.
    void updated();

public:
    // What the book reads of the library in one go, on its worker.
    struct KnownVersion {
        int64_t sectionId = 0;
        int64_t versionId = 0;
        Section section;
    };
    struct Snapshot {
        std::vector<StoredCorrection> history;
        std::unordered_map<int64_t, std::string> names;
        std::vector<KnownVersion> versions;  // of every section in the history, new to the book
    };

private:
    static Snapshot read(LibraryContext& context, const std::set<int64_t>& knownVersions);
    void apply(Snapshot snapshot);
    void fail(const std::string& reason);
    const StoredCorrection* latestInForce() const;
    const StoredCorrection* nextToRedo() const;
    std::string describe(const StoredCorrection& stored) const;
    QCoro::Task<StepOutcome> step(bool undo);
    SharedParts cachedParts(const Section& downloaded) const;
    SharedParts computeParts(const Section& downloaded) const;

    QPointer<LibraryService> service_;
    QMetaObject::Connection following_;
    bool keep_ = false;
    std::string unavailable_;
    std::vector<StoredCorrection> history_;  // every correction kept, in the order made
    std::unordered_map<int64_t, std::vector<Correction>> layers_;  // in force, by section id
    // sectionKey -> the kept versions of sections with that key
    std::unordered_map<std::string, std::vector<KnownVersion>> known_;
    std::set<int64_t> knownVersions_;
    std::unordered_map<int64_t, std::string> names_;
    uint64_t generation_ = 1;
    int waiting_ = 0;
    bool reloading_ = false;
    bool reloadAgain_ = false;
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
