#include "correctionbook.h"

#include <algorithm>
#include <filesystem>

#include "correctionvalue.h"

namespace quavin {
namespace {

const std::string kNoLibrary =
    "Corrections are kept in your survey library, which is switched off: turn on "
    "\u201cKeep downloads in the library\u201d in the Library tab to correct this section.";

const std::vector<Correction> kNone;

// A shot by the stations it joined as downloaded: "shot 3\u20134".
std::string shotWords(const ShotKey& key) {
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
    return "value";
}

}  // namespace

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
    return "a correction" + in;
}

CorrectionBook::CorrectionBook() : unavailable_(kNoLibrary) {}
CorrectionBook::~CorrectionBook() = default;

std::optional<std::string> CorrectionBook::setLibrary(const std::optional<std::string>& path,
                                                      bool keep) {
    ++generation_;
    store_.reset();
    library_.reset();
    history_.clear();
    layers_.clear();
    known_.clear();
    names_.clear();
    unavailable_ = keep && path ? std::string() : kNoLibrary;
    path_ = path;
    if (!path) return std::nullopt;
    // The library file is made by the first download kept, never here: a
    // file that is not there holds no corrections yet.
    std::error_code missing;
    if (!std::filesystem::exists(*path, missing)) return std::nullopt;
    try {
        openLibrary();
        return std::nullopt;
    } catch (const std::exception& error) {  // LibraryError, or no memory
        store_.reset();
        library_.reset();
        history_.clear();
        layers_.clear();
        unavailable_ = "Corrections cannot be kept: " + std::string(error.what());
        return unavailable_;
    }
}

void CorrectionBook::openLibrary() {
    library_ = std::make_unique<Library>(*path_);
    store_ = std::make_unique<CorrectionStore>(*library_);
    load();
    // A file made after setLibrary may hold corrections another program made:
    // nothing corrected before they were loaded still counts.
    ++generation_;
}

// The history and, for every section with corrections in force, its layer
// and what the window recognises it by.
void CorrectionBook::load() {
    history_ = store_->history();
    std::vector<int64_t> ids;
    for (const StoredCorrection& stored : history_) {
        if (stored.undone) continue;
        auto& layer = layers_[stored.sectionId];
        if (layer.empty()) ids.push_back(stored.sectionId);
        layer.push_back(stored.correction);
    }
    // Undone corrections name their section in Redo's words too.
    for (const StoredCorrection& stored : history_) {
        if (stored.undone && !layers_.contains(stored.sectionId) &&
            std::find(ids.begin(), ids.end(), stored.sectionId) == ids.end()) {
            ids.push_back(stored.sectionId);
        }
    }
    for (const int64_t id : ids) {
        const std::vector<Section> sections = library_->sectionsById(std::span(&id, 1));
        if (sections.empty()) continue;
        known_[sectionKey(sections.front())] = Known{id, sections.front().name};
        names_[id] = sections.front().name;
    }
}

void CorrectionBook::reloadLayer(int64_t sectionId) {
    std::vector<Correction> layer = store_->layer(sectionId);
    if (layer.empty()) {
        layers_.erase(sectionId);
    } else {
        layers_[sectionId] = std::move(layer);
    }
}

std::string CorrectionBook::sectionKey(const Section& downloaded) {
    return downloaded.name + '|' + downloaded.dateSurvey.formatIsoMillis() + '|' +
           std::to_string(static_cast<int>(downloaded.direction));
}

bool CorrectionBook::hasCorrections(const Section& downloaded) const {
    return !correctionsOf(downloaded).empty();
}

const std::vector<Correction>& CorrectionBook::correctionsOf(const Section& downloaded) const {
    if (layers_.empty()) return kNone;
    const auto known = known_.find(sectionKey(downloaded));
    if (known == known_.end()) return kNone;
    const auto layer = layers_.find(known->second.id);
    return layer == layers_.end() ? kNone : layer->second;
}

std::vector<CorrectedSection> CorrectionBook::corrected(const Section& downloaded) const {
    if (const SharedParts cached = cachedParts(downloaded)) return *cached;
    const std::vector<Correction>& layer = correctionsOf(downloaded);
    return layer.empty() ? uncorrected(downloaded) : applyCorrections(downloaded, layer);
}

CorrectionBook::SharedParts CorrectionBook::correctedShared(const Section& downloaded) const {
    if (SharedParts cached = cachedParts(downloaded)) return cached;
    return computeParts(downloaded);
}

CorrectionBook::SharedParts CorrectionBook::cachedParts(const Section& downloaded) const {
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
    if (!(last_.downloaded == downloaded)) last_.downloaded = downloaded;
    last_.parts = parts;
    return parts;
}

std::optional<std::string> CorrectionBook::correct(const Section& downloaded,
                                                   const Correction& correction) {
    if (!available()) return unavailable_;
    const std::string key = sectionKey(downloaded);
    try {
        if (!store_) openLibrary();
        auto known = known_.find(key);
        if (known == known_.end()) {
            const std::optional<int64_t> id = store_->sectionIdOf(downloaded);
            if (!id) {
                return "section " + downloaded.name +
                       " is not in your library yet (a download is kept a moment after it "
                       "arrives; one made while keeping was off is kept when opened again)";
            }
            known = known_.emplace(key, Known{*id, downloaded.name}).first;
            names_[*id] = downloaded.name;
        }
        const int64_t id = known->second.id;
        // The page showing the section has it applied already; otherwise it
        // is applied here alone: nothing shows it to keep it for.
        const SharedParts shown = cachedParts(downloaded);
        CorrectionOutcome outcome = shown ? store_->correct(id, *shown, correction)
                                          : store_->correct(id, corrected(downloaded), correction);
        if (!outcome.made()) return outcome.reason;
        std::erase_if(history_, [](const StoredCorrection& s) { return s.undone; });
        layers_[id].push_back(outcome.stored->correction);
        history_.push_back(std::move(*outcome.stored));
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    ++generation_;
    return std::nullopt;
}

const StoredCorrection* CorrectionBook::latestInForce() const {
    for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
        if (!it->undone) return &*it;
    }
    return nullptr;
}

const StoredCorrection* CorrectionBook::nextToRedo() const {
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

std::optional<std::string> CorrectionBook::step(bool undo) {
    if (!available()) return unavailable_;
    try {
        const std::optional<UndoStep> done = undo ? store_->undo() : store_->redo();
        // Another program may have changed the history meanwhile: the file
        // is the truth, so the history is read again.
        history_ = store_->history();
        if (done) reloadLayer(done->sectionId);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    ++generation_;
    return std::nullopt;
}

std::optional<std::string> CorrectionBook::undo() {
    return step(true);
}

std::optional<std::string> CorrectionBook::redo() {
    return step(false);
}

}  // namespace quavin
