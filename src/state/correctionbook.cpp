/*
 * Keeps the window's copy of the caver's corrections: the library's correction history, the
 * corrections in force for each section, section names, and every kept version of a corrected
 * section. Versions are grouped by name, survey time and direction, so a downloaded section can be
 * matched to its library id by content. Snapshots are read on the library's worker inside one read
 * transaction and applied on the window's thread; each apply bumps generation_, which makes the
 * one-entry cache of corrected parts stale. correct(), undo() and redo() make their write and read
 * a fresh snapshot in the same worker job, count themselves in waiting_ while pending, and return
 * a reason line instead of throwing.
 */
#include "correctionbook.h"

#include <algorithm>
#include <set>

#include "libraryservice.h"

#include "correctionvalue.h"
#include "sqlitedb.h"

namespace quavin {
namespace {

const std::string kNoLibrary =
    "Corrections are kept in your survey library, which is switched off: turn on "
    "\u201cKeep downloads in the library\u201d in the Library tab to correct this section.";

const std::vector<Correction> kNone;

// A shot by the stations it joined as downloaded: "shot 3\u20134".
std::string shotWords(const ShotKey& key) {
    // Any inserted count above zero gives the same words: downloaded 3 with inserted 2 reads "a
    // shot typed after shot 3–4".
    const std::string downloaded =
        std::to_string(key.downloaded) + "\u2013" + std::to_string(key.downloaded + 1);
    if (key.inserted > 0) return "a shot typed after shot " + downloaded;
    return "shot " + downloaded;
}

std::string fieldWords(ShotField field) {
    switch (field) {
        case ShotField::Type:
            return "type";
        case ShotField::Length:
            return "length";
        case ShotField::HeadingIn:
            return "heading in";
        case ShotField::HeadingOut:
            return "heading out";
        case ShotField::PitchIn:
            return "pitch in";
        case ShotField::PitchOut:
            return "pitch out";
        case ShotField::DepthIn:
            return "depth in";
        case ShotField::DepthOut:
            return "depth out";
        case ShotField::Left:
            return "left";
        case ShotField::Right:
            return "right";
        case ShotField::Up:
            return "up";
        case ShotField::Down:
            return "down";
        case ShotField::Note:
            return "note";
    }
    // Covers a field value outside the listed enumerators.
    return "value";
}

}  // namespace

// Builds the phrase used in Undo and Redo text; for example, a SetValue of Length on shot 3 of P02
// reads "the length of shot 3–4 in P02".
std::string describeCorrection(const Correction& c, const std::string& sectionName) {
    using Kind = Correction::Kind;
    const std::string in = " in " + sectionName;
    switch (c.kind) {
        case Kind::SetValue:
            return "the " + fieldWords(c.field) + " of " + shotWords(c.shot) + in;
        case Kind::DeleteShot:
            return "deleting " + shotWords(c.shot) + in;
        case Kind::RestoreShot:
            return "restoring " + shotWords(c.shot) + in;
        case Kind::ReverseShot:
            return "reversing " + shotWords(c.shot) + in;
        case Kind::InsertShot:
            return "inserting " + shotWords(c.shot) + in;
        case Kind::SplitSection:
            return "splitting " + sectionName + " at station " + std::to_string(c.station);
        case Kind::RenameSection:
            return "renaming " + sectionName + " to " + c.value;
        case Kind::StationNote:
            return "a station note" + in;
        case Kind::RevertValue:
            return "reverting the " + fieldWords(c.field) + " of " + shotWords(c.shot) + in;
        case Kind::RevertShot:
            return "reverting " + shotWords(c.shot) + in;
        case Kind::RevertSection:
            return "reverting " + sectionName;
    }
    // Covers a kind outside the listed enumerators.
    return "a correction" + in;
}

namespace {

// True when the shorter shot list equals the start of the longer one, so a version still matches a
// download that gained or lost shots at its end. A section with no shots counts as related to any
// section.
bool prefixRelated(const Section& a, const Section& b) {
    const std::size_t n = std::min(a.shots.size(), b.shots.size());
    return std::equal(a.shots.begin(), a.shots.begin() + static_cast<std::ptrdiff_t>(n),
                      b.shots.begin());
}

const std::string kNothingToUndo =
    "the library holds no correction to undo (another program may have undone it)";
const std::string kNothingToRedo =
    "the library holds no correction to redo (a correction made since, here or in another "
    "program, ended what could be redone)";

}  // namespace

CorrectionBook::CorrectionBook(QObject* parent) : QObject(parent), unavailable_(kNoLibrary) {}
CorrectionBook::~CorrectionBook() = default;

// Bumping generation_ makes the cached parts stale. All state is cleared and updated is emitted
// before the new library is read, so views never mix two libraries' corrections.
void CorrectionBook::setLibrary(LibraryService* service, bool keep) {
    ++generation_;
    QObject::disconnect(following_);
    service_ = service;
    keep_ = keep;
    history_.clear();
    layers_.clear();
    known_.clear();
    knownVersions_.clear();
    names_.clear();
    // Corrections are available only with keeping switched on and a service present; otherwise the
    // no-library line is the reason shown.
    unavailable_ = keep && service ? std::string() : kNoLibrary;
    emit updated();
    if (!service) return;
    // following_ holds the connection so that the next setLibrary cuts it; each change of the
    // library triggers a reload.
    following_ = connect(service, &LibraryService::changed, this, [this] { reload(); });
    reload();
}

void CorrectionBook::fail(const std::string& reason) {
    // Only records the reason; the caller emits updated.
    unavailable_ = "Corrections cannot be kept: " + reason;
}

// The history, and the kept versions of every section in it that the book
// does not hold yet (what the window recognises sections by).
CorrectionBook::Snapshot CorrectionBook::read(LibraryContext& context,
                                              const std::set<int64_t>& knownVersions) {
    // Each snapshot carries only the versions the book lacks, so applying one merges into known_
    // instead of rebuilding it.
    Snapshot snapshot;
    // The history and the versions as one commit left them.
    const sqlite::ReadTransaction reading(context.library.database());
    snapshot.history = context.corrections.history();
    std::set<int64_t> ids;
    for (const StoredCorrection& stored : snapshot.history) ids.insert(stored.sectionId);
    for (const int64_t id : ids) {
        for (const SectionVersion& version : context.library.versions(id)) {
            // Versions already held are skipped. Names are recorded only for sections that have a
            // version read in this pass.
            if (knownVersions.contains(version.versionId)) continue;
            if (std::optional<Section> section = context.library.version(version.versionId)) {
                snapshot.names[id] = section->name;
                snapshot.versions.push_back({id, version.versionId, std::move(*section)});
            }
        }
    }
    return snapshot;
}

void CorrectionBook::apply(Snapshot snapshot) {
    history_ = std::move(snapshot.history);
    layers_.clear();
    for (const StoredCorrection& stored : history_) {
        // The layers are rebuilt in history order, leaving out undone corrections, so each
        // section's layer lists its corrections in force in the order they were made.
        if (!stored.undone) layers_[stored.sectionId].push_back(stored.correction);
    }
    // Names and versions are merged, not replaced, because the snapshot holds only what is new
    // since the last read.
    for (auto& [id, name] : snapshot.names) names_[id] = std::move(name);
    for (KnownVersion& version : snapshot.versions) {
        knownVersions_.insert(version.versionId);
        known_[sectionKey(version.section)].push_back(std::move(version));
    }
    // A successful read clears an earlier failure only when keeping is on and a service is set;
    // otherwise the no-library reason stays.
    if (keep_ && service_) unavailable_.clear();
    // Bumped after the state changes, so cachedParts refuses any parts computed from the previous
    // layers.
    ++generation_;
    emit updated();
}

QCoro::Task<> CorrectionBook::reload() {
    // A reload already running takes over this request: the flag makes its loop read once more.
    if (reloading_) {
        reloadAgain_ = true;
        co_return;
    }
    reloading_ = true;
    do {
        reloadAgain_ = false;
        const QPointer<LibraryService> service = service_;
        // Ends the loop when the service was removed or destroyed before this pass.
        if (!service) break;
        try {
            // Named, not temporaries in the co_await: GCC 12 destroys those twice.
            auto job = [known = knownVersions_](LibraryContext& context) {
                return read(context, known);
            };
            auto task = service->readTask(this, std::move(job));
            std::optional<Snapshot> snapshot = co_await task;
            // The continue goes to the loop test, dropping a snapshot of the previous library.
            // setLibrary's own reload() set reloadAgain_ while this one ran, so the loop then
            // reads the new library.
            if (service_ != service) continue;  // another library meanwhile
            if (snapshot) apply(std::move(*snapshot));
        } catch (const std::exception& error) {  // LibraryError, or no memory
            fail(error.what());
            emit updated();
        }
    } while (reloadAgain_);
    reloading_ = false;
}

// Joins name, survey time in ISO form with milliseconds, and direction as its integer, separated
// by '|'. Sections that agree on all three share a bucket and are told apart by their shots.
std::string CorrectionBook::sectionKey(const Section& downloaded) {
    return downloaded.name + '|' + downloaded.dateSurvey.formatIsoMillis() + '|' +
           std::to_string(static_cast<int>(downloaded.direction));
}

// First looks for an exact match, comparing the shot count as a quick check before full equality.
// Failing that, it takes the first version related by shot prefix, so a section that grew or was
// cut short still finds its id. Without a bucket the result is nothing.
std::optional<int64_t> CorrectionBook::sectionIdOf(const Section& downloaded) const {
    const auto bucket = known_.find(sectionKey(downloaded));
    if (bucket == known_.end()) return std::nullopt;
    for (const KnownVersion& version : bucket->second) {
        if (version.section.shots.size() == downloaded.shots.size() &&
            version.section == downloaded) {
            return version.sectionId;
        }
    }
    for (const KnownVersion& version : bucket->second) {
        if (prefixRelated(version.section, downloaded)) return version.sectionId;
    }
    return std::nullopt;
}

bool CorrectionBook::hasCorrections(const Section& downloaded) const {
    return !correctionsOf(downloaded).empty();
}

const std::vector<Correction>& CorrectionBook::correctionsOf(const Section& downloaded) const {
    // With no corrections in force anywhere, the content lookup is skipped.
    if (layers_.empty()) return kNone;
    const std::optional<int64_t> id = sectionIdOf(downloaded);
    if (!id) return kNone;
    const auto layer = layers_.find(*id);
    return layer == layers_.end() ? kNone : layer->second;
}

std::vector<CorrectedSection> CorrectionBook::corrected(const Section& downloaded) const {
    // Uses the cache when it is current, but does not store into it; correctedShared is the form
    // that fills the cache.
    if (const SharedParts cached = cachedParts(downloaded)) return *cached;
    const std::vector<Correction>& layer = correctionsOf(downloaded);
    return layer.empty() ? uncorrected(downloaded) : applyCorrections(downloaded, layer);
}

CorrectionBook::SharedParts CorrectionBook::correctedShared(const Section& downloaded) const {
    if (SharedParts cached = cachedParts(downloaded)) return cached;
    return computeParts(downloaded);
}

CorrectionBook::SharedParts CorrectionBook::cachedParts(const Section& downloaded) const {
    // The cache holds one section. It is current only for the same generation and an equal
    // section, with the shot count compared first as a cheap filter.
    const bool current = last_.parts && last_.generation == generation_ &&
                         last_.downloaded.shots.size() == downloaded.shots.size() &&
                         last_.downloaded == downloaded;
    return current ? last_.parts : nullptr;
}

// Computes the corrected parts and keeps them as the last section corrected.
CorrectionBook::SharedParts CorrectionBook::computeParts(const Section& downloaded) const {
    const std::vector<Correction>& layer = correctionsOf(downloaded);
    auto parts = std::make_shared<const std::vector<CorrectedSection>>(
        layer.empty() ? uncorrected(downloaded) : applyCorrections(downloaded, layer));
    last_.generation = generation_;
    // Assigns only when the section differs, which avoids copying a large section on repeated
    // requests for it.
    if (!(last_.downloaded == downloaded)) last_.downloaded = downloaded;
    last_.parts = parts;
    return parts;
}

std::optional<std::string> CorrectionBook::quickRefusal(const Section& downloaded,
                                                        const Correction& correction) const {
    // The unavailable reason comes first. Otherwise the correction is judged against the corrected
    // parts, cached or newly computed, without going to the worker.
    if (!available()) return unavailable_;
    return refusal(*correctedShared(downloaded), correction);
}

QCoro::Task<std::optional<std::string>> CorrectionBook::correct(Section downloaded,
                                                                Correction correction) {
    // A copy: QCoro moves from an lvalue given to co_return.
    if (!available()) co_return std::optional<std::string>(unavailable_);
    const QPointer<LibraryService> service = service_;
    if (!service) co_return kNoLibrary;
    // The id is looked up here from the known versions; when it is not found, the worker asks the
    // library's corrections by content.
    const std::optional<int64_t> known = sectionIdOf(downloaded);
    // Raised with updated emitted, so views can show a pending correction; each of the two paths
    // below lowers it once.
    ++waiting_;
    emit updated();
    std::optional<std::string> refused;
    try {
        struct Made {
            CorrectionOutcome outcome;
            Snapshot snapshot;
        };
        auto job = [known, downloaded = std::move(downloaded), correction = std::move(correction),
                    versions = knownVersions_](LibraryContext& context) {
            Made result;
            const std::optional<int64_t> id =
                known ? known : context.corrections.sectionIdOf(downloaded);
            if (!id) {
                result.outcome.reason =
                    "section " + downloaded.name +
                    " is not in your library yet (a download is kept a moment after it "
                    "arrives; one made while keeping was off is kept when opened again)";
                return result;
            }
            result.outcome = context.corrections.correct(*id, downloaded, correction);
            // Read in the same job after the write, so the history applied already holds this
            // correction.
            result.snapshot = read(context, versions);
            return result;
        };
        auto task = service->task(this, std::move(job));
        Made made = co_await task;
        --waiting_;
        if (!made.outcome.made()) refused = made.outcome.reason;
        // apply emits updated, so this path needs no emit of its own after lowering waiting_.
        apply(std::move(made.snapshot));
        co_return refused;
    } catch (const std::exception& error) {  // LibraryError, or no memory
        refused = error.what();
    }
    // Reached only when the job threw: lowers the count, emits so views leave the pending state,
    // and returns the error's line.
    --waiting_;
    emit updated();
    co_return refused;
}

const StoredCorrection* CorrectionBook::latestInForce() const {
    // The newest entry not undone, found by scanning from the end of the history.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (!it->undone) return &*it;
    }
    return nullptr;
}

const StoredCorrection* CorrectionBook::nextToRedo() const {
    // The first undone entry from the start of the history.
    for (const StoredCorrection& stored : history_) {
        if (stored.undone) return &stored;
    }
    return nullptr;
}

bool CorrectionBook::canUndo() const {
    return available() && latestInForce() != nullptr;
}

bool CorrectionBook::canRedo() const {
    return available() && nextToRedo() != nullptr;
}

std::string CorrectionBook::describe(const StoredCorrection& stored) const {
    const auto name = names_.find(stored.sectionId);
    return describeCorrection(stored.correction,
                              name == names_.end() ? std::string("a section") : name->second);
}

std::string CorrectionBook::undoText() const {
    const StoredCorrection* stored = latestInForce();
    return stored ? describe(*stored) : std::string();
}

std::string CorrectionBook::redoText() const {
    const StoredCorrection* stored = nextToRedo();
    return stored ? describe(*stored) : std::string();
}

// Shared by undo() and redo(), with the same shape as correct(): the step and a fresh snapshot are
// made in one worker job, and waiting_ is raised while it runs.
QCoro::Task<StepOutcome> CorrectionBook::step(bool undo) {
    if (!available()) co_return StepOutcome{std::nullopt, unavailable_};
    const QPointer<LibraryService> service = service_;
    if (!service) co_return StepOutcome{std::nullopt, kNoLibrary};
    ++waiting_;
    emit updated();
    StepOutcome outcome;
    try {
        struct Stepped {
            std::optional<UndoStep> step;
            Snapshot snapshot;
        };
        auto job = [undo, versions = knownVersions_](LibraryContext& context) {
            Stepped result;
            result.step = undo ? context.corrections.undo() : context.corrections.redo();
            result.snapshot = read(context, versions);
            return result;
        };
        auto task = service->task(this, std::move(job));
        Stepped stepped = co_await task;
        --waiting_;
        apply(std::move(stepped.snapshot));
        if (stepped.step) {
            StoredCorrection stored;
            stored.sectionId = stepped.step->sectionId;
            stored.correction = stepped.step->correction;
            // Described after apply, so a section name read by this very snapshot is already in
            // names_.
            outcome.done = describe(stored);
        } else {
            // An empty step means the library had nothing in that direction, though this book may
            // have offered one; the fixed lines name the usual causes.
            outcome.reason = undo ? kNothingToUndo : kNothingToRedo;
        }
        co_return outcome;
    } catch (const std::exception& error) {
        outcome.reason = error.what();
    }
    --waiting_;
    emit updated();
    co_return outcome;
}

// Both forward to step(), so availability checks and pending counts behave alike for undo and
// redo.
QCoro::Task<StepOutcome> CorrectionBook::undo() {
    return step(true);
}

QCoro::Task<StepOutcome> CorrectionBook::redo() {
    return step(false);
}

}  // namespace quavin
