#include "correctionbook.h"

#include <algorithm>
#include <cmath>

#include "correctionvalue.h"
#include "surveyexport.h"

namespace quavin {
namespace {

const std::string kNoLibrary =
    "Corrections are kept in your survey library, and this window keeps no library "
    "(\u201cKeep downloads in the library\u201d is off): switch it on in the Library tab "
    "to correct this section.";

const std::vector<Correction> kNone;

std::string shotWords(const ShotKey& key) {
    if (key.inserted > 0) return "a shot typed after shot " + std::to_string(key.downloaded);
    return "shot " + std::to_string(key.downloaded);
}

std::string tenthsText(int64_t tenths) {
    return fixedDecimal(static_cast<double>(tenths) / 10.0, 1);
}

int64_t headingDifference(int64_t a, int64_t b) {
    const int64_t d = std::llabs((a - b) % 3600);
    return std::min(d, 3600 - d);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Readings the instrument takes twice must agree within these.
constexpr int64_t kAngleTenths = 20;
constexpr double kDepthMetres = 0.3;

}  // namespace

std::vector<ShotHint> hintsFor(const CorrectedSection& part) {
    std::vector<ShotHint> hints;
    std::vector<double> lengths;
    for (const Shot& shot : part.section.shots) {
        if (isLeg(shot)) lengths.push_back(shot.length);
    }
    const double usual = median(lengths);
    const Shot* previous = nullptr;
    double pitchedDrop = 0.0;
    for (std::size_t index : part.live) {
        const CorrectedShot& row = part.shots[index];
        const Shot& s = row.shot;
        if (isLeg(s)) {
            if (const int64_t d = headingDifference(s.headingIn, s.headingOut); d > kAngleTenths) {
                hints.push_back({row.key, ShotField::HeadingOut,
                                 "heading in and out differ by " + tenthsText(d) + "\u00b0"});
            }
            if (const int64_t d = std::llabs(s.pitchIn - s.pitchOut); d > kAngleTenths) {
                hints.push_back({row.key, ShotField::PitchOut,
                                 "pitch in and out differ by " + tenthsText(d) + "\u00b0"});
            }
            if (lengths.size() >= 4 && usual > 0.0 && s.length > 3.0 * usual &&
                s.length > usual + 5.0) {
                hints.push_back({row.key, ShotField::Length,
                                 "a leg of " + fixedDecimal(s.length, 2) +
                                     " m, over three times this section's usual " +
                                     fixedDecimal(usual, 2) + " m"});
            }
            const double pitch = static_cast<double>(s.pitchIn + s.pitchOut) / 20.0;
            pitchedDrop += -s.length * std::sin(pitch * M_PI / 180.0);
        }
        if (previous && std::abs(s.depthIn - previous->depthOut) > kDepthMetres + 1e-9) {
            hints.push_back({row.key, ShotField::DepthIn,
                             "this station's depth was read as " +
                                 fixedDecimal(previous->depthOut, 2) + " m and " +
                                 fixedDecimal(s.depthIn, 2) + " m"});
        }
        previous = &s;
    }
    // The depth gauge and the pitches tell the same descent, give or take a
    // metre or a tenth.
    if (!part.live.empty() && !lengths.empty()) {
        const Shot& first = part.shots[part.live.front()].shot;
        const double measured = previous->depthOut - first.depthIn;
        if (std::abs(measured - pitchedDrop) > std::max(1.0, 0.1 * std::abs(measured))) {
            hints.push_back({part.shots[part.live.front()].key, std::nullopt,
                             "the section goes down " + fixedDecimal(measured, 2) +
                                 " m by its depths but " + fixedDecimal(pitchedDrop, 2) +
                                 " m by its pitches"});
        }
    }
    return hints;
}

std::string describeCorrection(const Correction& c, const std::string& sectionName) {
    using Kind = Correction::Kind;
    const std::string in = " in " + sectionName;
    switch (c.kind) {
        case Kind::SetValue:
            return "the " + std::string(fieldName(c.field)) + " of " + shotWords(c.shot) + in;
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
            return "reverting the " + std::string(fieldName(c.field)) + " of " + shotWords(c.shot) +
                   in;
        case Kind::RevertShot:
            return "reverting " + shotWords(c.shot) + in;
        case Kind::RevertSection:
            return "reverting " + sectionName;
    }
    return "a correction" + in;
}

CorrectionBook::CorrectionBook() : unavailable_(kNoLibrary) {}
CorrectionBook::~CorrectionBook() = default;

std::optional<std::string> CorrectionBook::setLibrary(const std::optional<std::string>& path) {
    libraryPath_ = path;
    unavailable_ = path ? std::string() : kNoLibrary;
    ++generation_;
    return std::nullopt;
}

bool CorrectionBook::available() const {
    return unavailable_.empty();
}

std::string CorrectionBook::sectionKey(const Section& downloaded) {
    return downloaded.name + '|' + downloaded.dateSurvey.formatIsoMillis() + '|' +
           std::to_string(static_cast<int>(downloaded.direction));
}

bool CorrectionBook::hasCorrections(const Section& downloaded) const {
    return layers_.empty() ? false : layers_.contains(sectionKey(downloaded));
}

const std::vector<Correction>& CorrectionBook::correctionsOf(const Section& downloaded) const {
    if (layers_.empty()) return kNone;
    const auto found = layers_.find(sectionKey(downloaded));
    return found == layers_.end() ? kNone : found->second;
}

std::vector<CorrectedSection> CorrectionBook::corrected(const Section& downloaded) const {
    return applyCorrections(downloaded, correctionsOf(downloaded));
}

std::optional<std::string> CorrectionBook::correct(const Section& downloaded,
                                                   Correction correction) {
    if (!available()) return unavailable_;
    const std::vector<CorrectedSection> current = corrected(downloaded);
    if (auto reason = refusal(current, correction)) return reason;
    correction = canonical(current, std::move(correction));
    const std::string key = sectionKey(downloaded);
    layers_[key].push_back(correction);
    undo_.push_back(Done{key, current.front().section.name, std::move(correction)});
    redo_.clear();
    ++generation_;
    return std::nullopt;
}

std::string CorrectionBook::describe(const Done& done) {
    return describeCorrection(done.correction, done.name);
}

std::string CorrectionBook::undoText() const {
    return undo_.empty() ? std::string() : describe(undo_.back());
}

std::string CorrectionBook::redoText() const {
    return redo_.empty() ? std::string() : describe(redo_.back());
}

std::optional<std::string> CorrectionBook::undo() {
    if (undo_.empty()) return std::nullopt;
    Done done = std::move(undo_.back());
    undo_.pop_back();
    auto layer = layers_.find(done.section);
    if (layer != layers_.end() && !layer->second.empty()) {
        layer->second.pop_back();
        if (layer->second.empty()) layers_.erase(layer);
    }
    std::string key = done.section;
    redo_.push_back(std::move(done));
    ++generation_;
    return key;
}

std::optional<std::string> CorrectionBook::redo() {
    if (redo_.empty()) return std::nullopt;
    Done done = std::move(redo_.back());
    redo_.pop_back();
    layers_[done.section].push_back(done.correction);
    std::string key = done.section;
    undo_.push_back(std::move(done));
    ++generation_;
    return key;
}

CorrectionLayers CorrectionBook::layersFor(const SectionList& list) const {
    CorrectionLayers layers;
    if (layers_.empty()) return layers;
    for (const Section& section : list.sections) {
        const std::string key = sectionKey(section);
        if (const auto found = layers_.find(key); found != layers_.end()) {
            layers.emplace(key, found->second);
        }
    }
    return layers;
}

SectionList CorrectionBook::correctedList(const SectionList& list, const CorrectionLayers& layers) {
    SectionList result;
    result.sections.reserve(list.sections.size());
    for (const Section& section : list.sections) {
        const auto found = layers.empty() ? layers.end() : layers.find(sectionKey(section));
        if (found == layers.end()) {
            result.sections.push_back(section);
            continue;
        }
        for (Section& part : sectionsOf(applyCorrections(section, found->second))) {
            result.sections.push_back(std::move(part));
        }
    }
    return result;
}

}  // namespace quavin
