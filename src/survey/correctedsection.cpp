/*
 * Replays a downloaded section's corrections into corrected parts, and checks and normalizes a new
 * correction against the parts it would act on. applyCorrections builds a Layer from the download,
 * applies every correction in order, and result() cuts the shots at the split keys into
 * CorrectedSection parts, each with its live-shot index and its station notes. refusal gives the
 * reason a correction cannot be made. canonical rewrites an accepted correction into its checked
 * value and the value it replaces. correctedList, notesOf and changeLines turn the parts into
 * listed sections, notes and change lines.
 */
#include "correctedsection.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "correctionvalue.h"

namespace quavin {
namespace {

using Kind = Correction::Kind;

// The fields correctedShot compares, in the order its originals list them; Note is left out
// because a note lives in Entry::note, not in the shot values.
constexpr ShotField kShotFields[] = {
    ShotField::Type,    ShotField::Length,   ShotField::HeadingIn, ShotField::HeadingOut,
    ShotField::PitchIn, ShotField::PitchOut, ShotField::DepthIn,   ShotField::DepthOut,
    ShotField::Left,    ShotField::Right,    ShotField::Up,        ShotField::Down,
};

// One shot as the layer holds it: base stays as downloaded or as typed, so that reverts and the
// originals list can compare against it, while shot takes every correction; a deleted entry is
// kept so that it can be restored and still reported.
struct Entry {
    ShotKey key;
    Shot base;  // as downloaded or as typed
    Shot shot;
    bool deleted = false;
    bool inserted = false;
    bool reversed = false;
    std::string note;
};

// The key of the first shot of a new part, and that part's name.
struct Split {
    ShotKey start;
    std::string name;
};

using StationKey = std::pair<ShotKey, bool>;  // a shot, and whether its to-station

// The layer applied so far, over all parts of one downloaded section.
class Layer {
public:
    // Keeps a reference to the downloaded section, so that section must outlive the layer; reset
    // fills the entries from it.
    explicit Layer(const Section& downloaded) : downloaded_(downloaded) { reset(); }

    // Insertions, whole-section reverts and renames are handled before the lookup, because they do
    // not need an existing entry.
    void apply(const Correction& c) {
        if (c.kind == Kind::InsertShot) return insert(c);
        // Discards every earlier correction, so only the corrections after a RevertSection count.
        if (c.kind == Kind::RevertSection) return reset();
        if (c.kind == Kind::RenameSection) return rename(c);
        // Every other kind needs its shot to exist in the layer, deleted or not; a correction that
        // names an unknown shot is dropped silently.
        Entry* entry = find(c.shot);
        if (!entry) return;
        switch (c.kind) {
            case Kind::SetValue:
                if (c.field == ShotField::Note) {
                    entry->note = c.value;
                } else {
                    setField(entry->shot, c.field, c.value);
                }
                break;
            case Kind::DeleteShot:
                entry->deleted = true;
                break;
            case Kind::RestoreShot:
                entry->deleted = false;
                break;
            case Kind::ReverseShot:
                entry->shot = reversedShot(entry->shot);
                // The flag toggles, so reversing twice leaves it false, while the shot values go
                // through reversedShot twice.
                entry->reversed = !entry->reversed;
                break;
            case Kind::SplitSection:
                split(c);
                break;
            case Kind::StationNote:
                note(c);
                break;
            case Kind::RevertValue:
                revertValue(*entry, c.field);
                break;
            case Kind::RevertShot:
                // Back to the downloaded or typed values, undeleted, unreversed and without a
                // note; a typed shot stays in the layer.
                entry->shot = entry->base;
                entry->deleted = entry->reversed = false;
                entry->note.clear();
                break;
            default:
                break;
        }
    }

    std::vector<CorrectedSection> result() const;

private:
    // Downloaded shots get the keys {i, 0}; the name returns to the downloaded one, and every
    // typed shot, split and station note is dropped.
    void reset() {
        downloadedEntries_.clear();
        downloadedEntries_.reserve(downloaded_.shots.size());
        for (std::size_t i = 0; i < downloaded_.shots.size(); ++i) {
            const Shot& shot = downloaded_.shots[i];
            downloadedEntries_.push_back(
                Entry{ShotKey{static_cast<int>(i), 0}, shot, shot, false, false, false, {}});
        }
        inserted_.clear();
        name_ = downloaded_.name;
        splits_.clear();
        notes_.clear();
    }

    Entry* find(const ShotKey& key) {
        // inserted == 0 means a downloaded shot, found by its index; a negative or out-of-range
        // index gives null. Any other key is looked up among the typed shots.
        if (key.inserted == 0) {
            const bool known = key.downloaded >= 0 &&
                               static_cast<std::size_t>(key.downloaded) < downloadedEntries_.size();
            return known ? &downloadedEntries_[static_cast<std::size_t>(key.downloaded)] : nullptr;
        }
        const auto it = inserted_.find(key);
        return it == inserted_.end() ? nullptr : &it->second;
    }

    void insert(const Correction& c) {
        // Ignored unless the key has a positive typed number, its anchor exists (a downloaded
        // index, or -1 for before the first shot), the key is new and the typed fields parse. The
        // parsed shot becomes base, so a RevertValue returns to what was typed.
        if (c.shot.inserted <= 0) return;
        if (c.shot.downloaded != -1 && !find(ShotKey{c.shot.downloaded, 0})) return;
        if (inserted_.contains(c.shot)) return;
        const ShotFieldsCheck typed = checkShotFields(c.value);
        if (!typed.shot) return;
        inserted_.emplace(c.shot, Entry{c.shot, *typed.shot, *typed.shot, false, true, false, {}});
    }

    // The key of the section's first shot; nothing without shots.
    std::optional<ShotKey> firstKey() const {
        // forEachInOrder visits typed keys with downloaded -1 before every downloaded shot, so the
        // first of them starts the section.
        if (!inserted_.empty() && inserted_.begin()->first.downloaded == -1) {
            return inserted_.begin()->first;
        }
        if (!downloadedEntries_.empty()) return downloadedEntries_.front().key;
        return std::nullopt;
    }

    // Every shot in key order: shots typed before the first, then each shot as
    // downloaded followed by those typed after it.
    template <typename Visit>
    void forEachInOrder(Visit&& visit) const {
        auto typed = inserted_.begin();
        // Advances the one shared iterator, so each typed shot is visited once, right after the
        // downloaded shot its number names. For example, downloaded shots 0 and 1 with typed
        // {-1,1}, {0,1} and {0,2} give {-1,1}, {0,0}, {0,1}, {0,2}, {1,0}.
        const auto typedUpTo = [&](int downloaded) {
            for (; typed != inserted_.end() && typed->first.downloaded <= downloaded; ++typed) {
                visit(typed->second);
            }
        };
        typedUpTo(-1);
        for (const Entry& entry : downloadedEntries_) {
            visit(entry);
            typedUpTo(entry.key.downloaded);
        }
        // Visits whatever typed keys are left, those with a downloaded number beyond the last
        // shot.
        typedUpTo(std::numeric_limits<int>::max());
    }

    void split(const Correction& c) {
        // A split at the first shot would leave part 0 empty; with no shots firstKey() is empty
        // and the comparison fails.
        if (c.shot == firstKey()) return;
        // lower_bound keeps splits_ sorted, which result() relies on; a second split at the same
        // key is ignored, so the first name stays.
        const auto it =
            std::lower_bound(splits_.begin(), splits_.end(), c.shot,
                             [](const Split& s, const ShotKey& k) { return s.start < k; });
        if (it != splits_.end() && it->start == c.shot) return;
        splits_.insert(it, Split{c.shot, c.value});
    }

    void rename(const Correction& c) {
        // Renames the part that holds the shot: the last split at or before its key. For example,
        // with splits at {5,0} and {9,0}, a rename at {7,0} renames the part starting at {5,0};
        // before {5,0} it renames part 0.
        for (auto it = splits_.rbegin(); it != splits_.rend(); ++it) {
            if (it->start <= c.shot) {
                it->name = c.value;
                return;
            }
        }
        name_ = c.value;
    }

    void note(const Correction& c) {
        // station == 1 names the shot's to-station, any other value its from-station; an empty
        // text removes the note.
        const StationKey key{c.shot, c.station == 1};
        if (c.value.empty()) {
            notes_.erase(key);
        } else {
            notes_[key] = c.value;
        }
    }

    static void revertValue(Entry& entry, ShotField field) {
        if (field == ShotField::Note) {
            entry.note.clear();
        } else {
            // The field goes back to the base value, written as text and read back through
            // setField.
            setField(entry.shot, field, fieldText(entry.base, field));
        }
    }

    const Section& downloaded_;
    std::vector<Entry> downloadedEntries_;  // by their index in the download
    std::map<ShotKey, Entry> inserted_;     // the shots typed by hand
    std::string name_;
    std::vector<Split> splits_;  // in key order
    // Station notes keyed by shot and end; a note stays when its shot is deleted, and result()
    // places it at whatever station that shot then names.
    std::map<StationKey, std::string> notes_;
};

bool sameField(const Shot& a, const Shot& b, ShotField field) {
    // Note always compares as the same, because notes are tracked in Entry::note; the return after
    // the switch covers a value outside the enum.
    switch (field) {
        case ShotField::Type:
            return a.typeShot == b.typeShot;
        case ShotField::Length:
            return a.length == b.length;
        case ShotField::HeadingIn:
            return a.headingIn == b.headingIn;
        case ShotField::HeadingOut:
            return a.headingOut == b.headingOut;
        case ShotField::PitchIn:
            return a.pitchIn == b.pitchIn;
        case ShotField::PitchOut:
            return a.pitchOut == b.pitchOut;
        case ShotField::DepthIn:
            return a.depthIn == b.depthIn;
        case ShotField::DepthOut:
            return a.depthOut == b.depthOut;
        case ShotField::Left:
            return a.left == b.left;
        case ShotField::Right:
            return a.right == b.right;
        case ShotField::Up:
            return a.up == b.up;
        case ShotField::Down:
            return a.down == b.down;
        case ShotField::Note:
            return true;
    }
    return true;
}

CorrectedShot correctedShot(const Entry& entry) {
    CorrectedShot out{entry.key,  entry.shot, entry.deleted, entry.inserted, entry.reversed,
                      entry.note, {}};
    // Each field that differs from base gets its base text as the original value.
    for (const ShotField field : kShotFields) {
        if (!sameField(entry.base, entry.shot, field)) {
            out.originals.push_back({field, fieldText(entry.base, field)});
        }
    }
    // A set note adds a Note original with empty text as a marker, so canonical's RevertValue of a
    // note carries an empty value.
    if (!entry.note.empty()) out.originals.push_back({ShotField::Note, ""});
    return out;
}

std::vector<CorrectedSection> Layer::result() const {
    // One part for each split, plus the first part.
    std::vector<CorrectedSection> parts(splits_.size() + 1);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        CorrectedSection& part = parts[p];
        part.part = static_cast<int>(p);
        part.originalName = downloaded_.name;
        part.section.name = p == 0 ? name_ : splits_[p - 1].name;
        part.section.direction = downloaded_.direction;
        part.section.dateSurvey = downloaded_.dateSurvey;
    }
    std::size_t p = 0;
    // The first part only gets all shots when there are no splits, so capacity is reserved just
    // then.
    if (splits_.empty()) {
        parts[0].shots.reserve(downloadedEntries_.size() + inserted_.size());
        parts[0].section.shots.reserve(downloadedEntries_.size() + inserted_.size());
    }
    forEachInOrder([&](const Entry& entry) {
        while (p < splits_.size() && splits_[p].start <= entry.key) ++p;
        CorrectedSection& part = parts[p];
        // Deleted shots stay in part.shots for reporting and restore, but not in section.shots;
        // live maps the n-th section shot to its index in part.shots.
        if (!entry.deleted) {
            part.live.push_back(part.shots.size());
            part.section.shots.push_back(entry.shot);
        }
        part.shots.push_back(correctedShot(entry));
    });
    // Notes go to the station each key names within its part.
    for (CorrectedSection& part : parts) {
        if (notes_.empty()) break;
        // Each live shot runs from station to station + 1, while a deleted shot leaves both of its
        // ends on the same station. For example, live A, deleted B and live C run 0-1, 1-1 and
        // 1-2.
        std::size_t station = 0;
        for (const CorrectedShot& shot : part.shots) {
            const auto from = notes_.find(StationKey{shot.key, false});
            const auto to = notes_.find(StationKey{shot.key, true});
            const std::size_t toStation = shot.deleted ? station : station + 1;
            if (from != notes_.end() || to != notes_.end()) {
                // One note slot per station, that is live shots + 1; repeating the resize for
                // later shots changes nothing.
                part.stationNotes.resize(part.section.shots.size() + 1);
                if (from != notes_.end()) part.stationNotes[station] = from->second;
                if (to != notes_.end()) part.stationNotes[toStation] = to->second;
            }
            station = toStation;
        }
    }
    // Every part ends with live shots + 1 station slots, notes or not; a part with no live shots
    // has one.
    for (CorrectedSection& part : parts) part.stationNotes.resize(part.section.shots.size() + 1);
    return parts;
}

const CorrectedShot* findShot(std::span<const CorrectedSection> current, const ShotKey& key) {
    for (const CorrectedSection& part : current) {
        // Binary search relies on part.shots being in key order, as result() builds them; the
        // first part holding the key wins.
        const auto it =
            std::lower_bound(part.shots.begin(), part.shots.end(), key,
                             [](const CorrectedShot& s, const ShotKey& k) { return s.key < k; });
        if (it != part.shots.end() && it->key == key) return &*it;
    }
    return nullptr;
}

const CorrectedSection* partHolding(std::span<const CorrectedSection> current, const ShotKey& key) {
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& shot : part.shots) {
            if (shot.key == key) return &part;
        }
    }
    // With no shot of that key, the first part answers, as for a section without shots; null only
    // when there are no parts.
    return current.empty() ? nullptr : &current.front();
}

// The station of `part` that a station note's key names.
std::optional<std::size_t> stationOf(const CorrectedSection& part, const ShotKey& key,
                                     bool toStation) {
    // Numbers the stations as result() does; nothing when the key is not in this part.
    std::size_t station = 0;
    for (const CorrectedShot& shot : part.shots) {
        const std::size_t next = shot.deleted ? station : station + 1;
        if (shot.key == key) return toStation ? next : station;
        station = next;
    }
    return std::nullopt;
}

std::string shotLabel(std::size_t from, std::size_t to) {
    // For example, 2 and 3 give "shot 2-3".
    return "shot " + std::to_string(from) + "-" + std::to_string(to);
}

// The reason the value itself is refused; empty means acceptable, and kinds that carry no value
// always pass.
std::string valueRefusal(const Correction& c) {
    switch (c.kind) {
        case Kind::SetValue:
            return checkValue(c.field, c.value).reason;
        case Kind::InsertShot:
            return checkShotFields(c.value).reason;
        case Kind::SplitSection:
        case Kind::RenameSection:
            return checkSectionName(c.value).reason;
        case Kind::StationNote:
            return checkStationNote(c.value).reason;
        default:
            return {};
    }
}

// Reads the checked value without testing it, so it expects a correction that refusal accepted.
std::string canonicalValue(const Correction& c) {
    switch (c.kind) {
        case Kind::SetValue:
            return *checkValue(c.field, c.value).value;
        case Kind::InsertShot:
            return shotFieldsText(*checkShotFields(c.value).shot);
        default:
            return c.value;
    }
}

}  // namespace

// The base value recorded for the field, or null when the field still equals its base.
const std::string* CorrectedShot::original(ShotField field) const {
    for (const Original& o : originals) {
        if (o.field == field) return &o.value;
    }
    return nullptr;
}

bool CorrectedSection::changed() const {
    // A split-off part does not exist in the download, so it always counts as changed, as do
    // station notes.
    if (part > 0 || renamed()) return true;
    for (const CorrectedShot& shot : shots) {
        if (shot.changed()) return true;
    }
    return std::any_of(stationNotes.begin(), stationNotes.end(),
                       [](const std::string& note) { return !note.empty(); });
}

std::optional<CorrectedSection::StationRef> CorrectedSection::stationRef(
    std::size_t station) const {
    // With 3 live shots, stations 0 to 2 are the from-stations of those shots and station 3 is the
    // to-station of the last one; with no live shots there is nothing.
    if (station < live.size()) return StationRef{shots[live[station]].key, false};
    if (station == live.size() && !live.empty()) return StationRef{shots[live.back()].key, true};
    return std::nullopt;
}

std::vector<CorrectedSection> applyCorrections(const Section& downloaded,
                                               std::span<const Correction> corrections) {
    Layer layer(downloaded);
    // Each correction acts on the state the earlier ones left, so order matters: a RevertSection
    // drops everything before it.
    for (const Correction& correction : corrections) layer.apply(correction);
    return layer.result();
}

std::vector<CorrectedSection> uncorrected(const Section& downloaded) {
    // One part holding every downloaded shot, under the downloaded name.
    return applyCorrections(downloaded, {});
}

std::optional<std::string> refusal(std::span<const CorrectedSection> current, const Correction& c) {
    // A reason the caver can read, or nothing to accept; the value check comes before any check of
    // the shot.
    if (const std::string reason = valueRefusal(c); !reason.empty()) return reason;
    const CorrectedShot* shot = findShot(current, c.shot);
    switch (c.kind) {
        case Kind::InsertShot:
            // A typed shot needs a fresh key with a positive typed number and an anchor that
            // exists, or -1 for before the first shot, mirroring Layer::insert.
            if (c.shot.inserted <= 0) return "a shot typed by hand needs a new key";
            if (shot) return "that shot is already there";
            if (c.shot.downloaded != -1 && !findShot(current, ShotKey{c.shot.downloaded, 0})) {
                return "there is no shot to insert after";
            }
            return std::nullopt;
        case Kind::RevertSection:
            // Refused only when no part differs from the download.
            for (const CorrectedSection& part : current) {
                if (part.changed()) return std::nullopt;
            }
            return "the section is as downloaded";
        case Kind::RenameSection:
            // Without a matching shot, a rename is accepted only for a section that is a single
            // part with no shots.
            if (!shot && !(current.size() == 1 && current.front().shots.empty())) {
                return "the section has no such shot";
            }
            return std::nullopt;
        default:
            break;
    }
    // Every remaining kind needs the shot to be present, deleted or not.
    if (!shot) return "the section has no such shot";
    switch (c.kind) {
        case Kind::DeleteShot:
            if (shot->deleted) return "the shot is already deleted";
            break;
        case Kind::RestoreShot:
            if (!shot->deleted) return "the shot is not deleted";
            break;
        case Kind::SplitSection:
            // Refused at the first shot of any part, which includes the start of an existing
            // split; Layer::split would ignore both.
            for (const CorrectedSection& part : current) {
                if (!part.shots.empty() && part.shots.front().key == c.shot) {
                    return "a section is split between two shots, not at its ends";
                }
            }
            break;
        case Kind::RevertValue:
            if (!shot->corrected(c.field)) return "that value is as recorded";
            break;
        case Kind::RevertShot:
            // Nothing to revert; a shot with only a note has a Note original, so that revert is
            // accepted.
            if (!shot->deleted && !shot->reversed && shot->originals.empty()) {
                return shot->inserted ? "that shot is as typed" : "that shot is as recorded";
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

Correction canonical(std::span<const CorrectedSection> current, Correction c) {
    c.value = canonicalValue(c);
    const CorrectedShot* shot = findShot(current, c.shot);
    // previous is cleared first, so kinds that record no previous value carry none from the
    // caller.
    c.previous.clear();
    switch (c.kind) {
        case Kind::SetValue:
            if (shot)
                c.previous =
                    c.field == ShotField::Note ? shot->note : fieldText(shot->shot, c.field);
            break;
        case Kind::RevertValue:
            if (shot) {
                const std::string* original = shot->original(c.field);
                // The stored value becomes the text the revert restores, empty for a note.
                c.value = original ? *original : "";
                c.previous =
                    c.field == ShotField::Note ? shot->note : fieldText(shot->shot, c.field);
            }
            break;
        case Kind::RevertShot:
            if (shot) c.previous = shotFieldsText(shot->shot);
            break;
        case Kind::RenameSection:
            // The name of the part holding the shot, or the first part's name when no shot
            // matches.
            if (const CorrectedSection* part = partHolding(current, c.shot))
                c.previous = part->section.name;
            break;
        case Kind::StationNote:
            if (const CorrectedSection* part = partHolding(current, c.shot)) {
                // The note at the station the key names within its part, when that station has a
                // slot.
                if (auto station = stationOf(*part, c.shot, c.station == 1)) {
                    if (*station < part->stationNotes.size())
                        c.previous = part->stationNotes[*station];
                }
            }
            break;
        default:
            break;
    }
    return c;
}

ShotKey insertedKeyAfter(std::span<const CorrectedSection> current, int after) {
    // Looks across every part and counts deleted shots too, so a key is never reused. For example,
    // after = 3 with {3,1} and {3,2} present gives {3,3}; with none it gives {3,1}.
    int highest = 0;
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& shot : part.shots) {
            if (shot.key.downloaded == after) highest = std::max(highest, shot.key.inserted);
        }
    }
    return ShotKey{after, highest + 1};
}

Correction insertion(std::span<const CorrectedSection> current, int after, std::string typed) {
    Correction c;
    c.kind = Kind::InsertShot;
    c.shot = insertedKeyAfter(current, after);
    // The station it starts from ends the last shot before its key.
    const CorrectedShot* before = nullptr;
    const CorrectedShot* first = nullptr;
    // before ends as the last live shot whose key is smaller than the new one; first is the first
    // live shot, used when the new shot comes ahead of every live shot.
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& shot : part.shots) {
            if (shot.deleted) continue;
            if (!first) first = &shot;
            if (shot.key < c.shot) before = &shot;
        }
    }
    // Put first, so that a depthIn the caver typed wins.
    if (before || first) {
        // The new shot starts where the previous live shot ended, or at the first shot's start
        // depth; with no live shots the typed text stays as it is.
        const double depth = before ? before->shot.depthOut : first->shot.depthIn;
        Shot probe;
        probe.depthIn = depth;
        typed =
            "depthIn=" + fieldText(probe, ShotField::DepthIn) + (typed.empty() ? "" : " ") + typed;
    }
    c.value = std::move(typed);
    return c;
}

std::vector<Section> sectionsOf(std::span<const CorrectedSection> corrected) {
    std::vector<Section> sections;
    sections.reserve(corrected.size());
    // Copies each part's section, which holds only its live shots.
    for (const CorrectedSection& part : corrected) sections.push_back(part.section);
    return sections;
}

SectionNotes notesOf(const CorrectedSection& corrected) {
    SectionNotes notes;
    // Shot notes are indexed by live position, and notes of deleted shots are dropped; the vector
    // is sized only when some shot has a note.
    for (std::size_t k = 0; k < corrected.live.size(); ++k) {
        const std::string& note = corrected.shots[corrected.live[k]].note;
        if (note.empty()) continue;
        notes.shots.resize(corrected.live.size());
        notes.shots[k] = note;
    }
    // Station notes are copied only when at least one is set.
    if (std::any_of(corrected.stationNotes.begin(), corrected.stationNotes.end(),
                    [](const std::string& note) { return !note.empty(); })) {
        notes.stations = corrected.stationNotes;
    }
    return notes;
}

SectionList correctedList(std::span<const CorrectedSection> corrected) {
    SectionList list;
    list.sections.reserve(corrected.size());
    for (const CorrectedSection& part : corrected) {
        list.sections.push_back(part.section);
        // Corrections and notes grow only as far as the last changed part, so earlier unchanged
        // parts get empty entries and later ones none; notes are gathered only for changed parts.
        if (!part.changed()) continue;
        list.corrections.resize(list.sections.size());
        list.corrections.back() = changeLines(part);
        SectionNotes notes = notesOf(part);
        if (notes.empty()) continue;
        list.notes.resize(list.sections.size());
        list.notes.back() = std::move(notes);
    }
    return list;
}

std::vector<std::string> changeLines(const CorrectedSection& corrected) {
    std::vector<std::string> lines;
    if (corrected.part > 0) {
        // A split-off part's first line names the downloaded section it came from.
        lines.push_back("split off " + corrected.originalName + " as downloaded");
    }
    // Only part 0 reports a rename; split-off parts take their names from their splits.
    if (corrected.part == 0 && corrected.renamed()) {
        lines.push_back("name " + corrected.section.name + ", was " + corrected.originalName);
    }
    std::size_t station = 0;
    for (const CorrectedShot& shot : corrected.shots) {
        if (shot.deleted) {
            // A deleted downloaded shot is reported at the station where it was; a deleted typed
            // shot was never downloaded, so it gives no line.
            if (!shot.inserted) {
                lines.push_back("shot deleted at station " + std::to_string(station) + ", was " +
                                shotFieldsText(shot.shot));
            }
            continue;
        }
        // For example, the third live shot is labelled "shot 2-3".
        const std::string label = shotLabel(station, station + 1);
        ++station;
        // A typed shot gets one line, without its values.
        if (shot.inserted) {
            lines.push_back(label + " typed by hand");
            continue;
        }
        std::string fields;
        for (const CorrectedShot::Original& original : shot.originals) {
            // Note originals are only markers with empty text, so they give no field line.
            if (original.field == ShotField::Note) continue;
            fields += fields.empty() ? ": " : ", ";
            fields += std::string(fieldName(original.field)) + " " +
                      fieldText(shot.shot, original.field) + " was " + original.value;
            // Reversed, the whole leg turns; set on its own, a check reading moves nothing.
            const std::string_view check = checkReadingNote(original.field);
            if (!shot.reversed && !check.empty()) fields += " (" + std::string(check) + ")";
        }
        // A shot with neither a reversal nor a changed field, such as one with only a note, gives
        // no line.
        if (shot.reversed || !fields.empty()) {
            lines.push_back(label + (shot.reversed ? " reversed" : "") + fields);
        }
    }
    return lines;
}

}  // namespace quavin
