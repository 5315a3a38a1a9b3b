#include "correctedsection.h"

#include <algorithm>
#include <map>

#include "correctionvalue.h"

namespace quavin {
namespace {

using Kind = Correction::Kind;

constexpr ShotField kShotFields[] = {
    ShotField::Type,    ShotField::Length,   ShotField::HeadingIn, ShotField::HeadingOut,
    ShotField::PitchIn, ShotField::PitchOut, ShotField::DepthIn,   ShotField::DepthOut,
    ShotField::Left,    ShotField::Right,    ShotField::Up,        ShotField::Down};

struct Row {
    CorrectedShot shot;
    Shot base;  // as downloaded, or as typed
};

struct Layer {
    std::vector<Row> rows;
    std::vector<std::pair<ShotKey, std::string>> splits;
    std::map<ShotKey, std::string> renames;
    std::map<std::pair<ShotKey, bool>, std::string> notes;
};

Layer downloadedLayer(const Section& downloaded) {
    Layer layer;
    layer.rows.reserve(downloaded.shots.size());
    for (std::size_t i = 0; i < downloaded.shots.size(); ++i) {
        Row row;
        row.shot.key = ShotKey{static_cast<int>(i), 0};
        row.shot.shot = downloaded.shots[i];
        row.base = downloaded.shots[i];
        layer.rows.push_back(std::move(row));
    }
    return layer;
}

Row* rowOf(Layer& layer, const ShotKey& key) {
    for (Row& row : layer.rows) {
        if (row.shot.key == key) return &row;
    }
    return nullptr;
}

void apply(Layer& layer, const Correction& c, const Section& downloaded) {
    Row* row = rowOf(layer, c.shot);
    switch (c.kind) {
        case Kind::SetValue:
            if (!row) return;
            if (c.field == ShotField::Note) {
                row->shot.note = c.value;
            } else {
                setField(row->shot.shot, c.field, c.value);
            }
            return;
        case Kind::DeleteShot:
        case Kind::RestoreShot:
            if (row) row->shot.deleted = c.kind == Kind::DeleteShot;
            return;
        case Kind::ReverseShot:
            if (!row) return;
            row->shot.shot = reversedShot(row->shot.shot);
            row->shot.reversed = !row->shot.reversed;
            return;
        case Kind::InsertShot: {
            if (row) return;
            const ShotFieldsCheck typed = checkShotFields(c.value);
            if (!typed.shot) return;
            Row inserted;
            inserted.shot.key = c.shot;
            inserted.shot.shot = *typed.shot;
            inserted.shot.inserted = true;
            inserted.base = *typed.shot;
            const auto at =
                std::upper_bound(layer.rows.begin(), layer.rows.end(), c.shot,
                                 [](const ShotKey& key, const Row& r) { return key < r.shot.key; });
            layer.rows.insert(at, std::move(inserted));
            return;
        }
        case Kind::SplitSection:
            if (row) layer.splits.emplace_back(c.shot, c.value);
            return;
        case Kind::RenameSection:
            layer.renames[c.shot] = c.value;
            return;
        case Kind::StationNote:
            if (row) layer.notes[{c.shot, c.station == 1}] = c.value;
            return;
        case Kind::RevertValue:
            if (!row) return;
            if (c.field == ShotField::Note) {
                row->shot.note.clear();
            } else {
                setField(row->shot.shot, c.field, fieldText(row->base, c.field));
            }
            return;
        case Kind::RevertShot:
            if (!row) return;
            row->shot.shot = row->base;
            row->shot.deleted = false;
            row->shot.reversed = false;
            row->shot.note.clear();
            return;
        case Kind::RevertSection:
            layer = downloadedLayer(downloaded);
            return;
    }
}

bool isSplitAt(const Layer& layer, const ShotKey& key, std::string& name) {
    for (auto it = layer.splits.rbegin(); it != layer.splits.rend(); ++it) {
        if (it->first == key) {
            name = it->second;
            return true;
        }
    }
    return false;
}

CorrectedSection emptyPart(const Section& downloaded, std::string name, int part) {
    CorrectedSection result;
    result.section.name = std::move(name);
    result.section.direction = downloaded.direction;
    result.section.dateSurvey = downloaded.dateSurvey;
    result.originalName = part == 0 ? downloaded.name : result.section.name;
    result.part = part;
    return result;
}

std::vector<CorrectedSection> partsOf(Layer& layer, const Section& downloaded) {
    std::vector<CorrectedSection> parts;
    parts.push_back(emptyPart(downloaded, downloaded.name, 0));
    for (Row& row : layer.rows) {
        row.shot.originals.clear();
        if (!row.shot.deleted) {
            for (ShotField field : kShotFields) {
                const std::string was = fieldText(row.base, field);
                if (fieldText(row.shot.shot, field) != was) {
                    row.shot.originals.push_back({field, was});
                }
            }
        }
        std::string name;
        if (!row.shot.deleted && isSplitAt(layer, row.shot.key, name) &&
            !parts.back().section.shots.empty()) {
            parts.push_back(emptyPart(downloaded, name, static_cast<int>(parts.size())));
        }
        CorrectedSection& part = parts.back();
        if (!row.shot.deleted) {
            part.live.push_back(part.shots.size());
            part.section.shots.push_back(row.shot.shot);
        }
        part.shots.push_back(row.shot);
    }
    // A split after the last live shot splits nothing.
    while (parts.size() > 1 && parts.back().section.shots.empty()) {
        CorrectedSection last = std::move(parts.back());
        parts.pop_back();
        for (CorrectedShot& s : last.shots) parts.back().shots.push_back(std::move(s));
    }
    for (CorrectedSection& part : parts) {
        part.stationNotes.assign(part.section.shots.size() + 1, {});
        for (std::size_t k = 0; k < part.live.size(); ++k) {
            const CorrectedShot& s = part.shots[part.live[k]];
            for (const auto& [key, note] : layer.notes) {
                if (key.first != s.key) continue;
                part.stationNotes[key.second ? k + 1 : k] = note;
            }
            if (const auto rename = layer.renames.find(s.key); rename != layer.renames.end()) {
                part.section.name = rename->second;
            }
        }
    }
    return parts;
}

const CorrectedShot* findShot(std::span<const CorrectedSection> current, const ShotKey& key) {
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& s : part.shots) {
            if (s.key == key) return &s;
        }
    }
    return nullptr;
}

const CorrectedSection* partHolding(std::span<const CorrectedSection> current, const ShotKey& key) {
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& s : part.shots) {
            if (s.key == key) return &part;
        }
    }
    return nullptr;
}

}  // namespace

const std::string* CorrectedShot::original(ShotField field) const {
    for (const Original& o : originals) {
        if (o.field == field) return &o.value;
    }
    return nullptr;
}

bool CorrectedSection::changed() const {
    if (renamed() || part > 0) return true;
    for (const CorrectedShot& s : shots) {
        if (s.changed() || s.reversed || !s.note.empty()) return true;
    }
    return std::any_of(stationNotes.begin(), stationNotes.end(),
                       [](const std::string& n) { return !n.empty(); });
}

std::optional<CorrectedSection::StationRef> CorrectedSection::stationRef(
    std::size_t station) const {
    if (live.empty() || station > live.size()) return std::nullopt;
    if (station == live.size()) return StationRef{shots[live.back()].key, true};
    return StationRef{shots[live[station]].key, false};
}

std::vector<CorrectedSection> applyCorrections(const Section& downloaded,
                                               std::span<const Correction> corrections) {
    Layer layer = downloadedLayer(downloaded);
    for (const Correction& c : corrections) apply(layer, c, downloaded);
    return partsOf(layer, downloaded);
}

std::vector<CorrectedSection> uncorrected(const Section& downloaded) {
    return applyCorrections(downloaded, {});
}

std::optional<std::string> refusal(std::span<const CorrectedSection> current, const Correction& c) {
    const CorrectedShot* shot = findShot(current, c.shot);
    switch (c.kind) {
        case Kind::SetValue: {
            if (!shot) return "the section has no such shot";
            const ValueCheck check = checkValue(c.field, c.value);
            if (!check.accepted()) return check.reason;
            return std::nullopt;
        }
        case Kind::InsertShot: {
            if (shot) return "that shot is already there";
            const ShotFieldsCheck check = checkShotFields(c.value);
            if (!check.shot) return check.reason;
            return std::nullopt;
        }
        case Kind::RenameSection: {
            const ValueCheck check = checkSectionName(c.value);
            if (!check.accepted()) return check.reason;
            return std::nullopt;
        }
        case Kind::StationNote: {
            if (!shot) return "the section has no such station";
            const ValueCheck check = checkStationNote(c.value);
            if (!check.accepted()) return check.reason;
            return std::nullopt;
        }
        case Kind::SplitSection: {
            if (!shot || shot->deleted) return "the section has no such station";
            const CorrectedSection* part = partHolding(current, c.shot);
            if (part && !part->live.empty() && part->shots[part->live.front()].key == c.shot) {
                return "a section cannot be split at its first station";
            }
            const ValueCheck check = checkSectionName(c.value);
            if (!check.accepted()) return check.reason;
            return std::nullopt;
        }
        case Kind::RevertSection:
            return std::nullopt;
        default:
            if (!shot) return "the section has no such shot";
            return std::nullopt;
    }
}

Correction canonical(std::span<const CorrectedSection> current, Correction c) {
    const CorrectedShot* shot = findShot(current, c.shot);
    switch (c.kind) {
        case Kind::SetValue:
            if (const auto check = checkValue(c.field, c.value); check.value)
                c.value = *check.value;
            if (shot)
                c.previous =
                    c.field == ShotField::Note ? shot->note : fieldText(shot->shot, c.field);
            break;
        case Kind::RenameSection:
            if (const auto check = checkSectionName(c.value); check.value) c.value = *check.value;
            if (const CorrectedSection* part = partHolding(current, c.shot)) {
                c.previous = part->section.name;
            }
            break;
        case Kind::InsertShot:
            if (const auto check = checkShotFields(c.value); check.shot) {
                c.value = shotFieldsText(*check.shot);
            }
            break;
        default:
            break;
    }
    return c;
}

ShotKey insertedKeyAfter(std::span<const CorrectedSection> current, int after) {
    int inserted = 0;
    for (const CorrectedSection& part : current) {
        for (const CorrectedShot& s : part.shots) {
            if (s.key.downloaded == after) inserted = std::max(inserted, s.key.inserted);
        }
    }
    return ShotKey{after, inserted + 1};
}

std::vector<Section> sectionsOf(std::span<const CorrectedSection> corrected) {
    std::vector<Section> sections;
    sections.reserve(corrected.size());
    for (const CorrectedSection& part : corrected) sections.push_back(part.section);
    return sections;
}

std::vector<std::string> changeLines(const CorrectedSection&) {
    return {};
}

}  // namespace quavin
