// All sections of one download, in download order. Sections never change once
// appended; the list only grows, or is emptied as a whole by a new download.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "section.h"

namespace quavin {

// What the caver wrote on a section, as corrected: a note per shot of the
// section and per station (shot k runs from station k to station k + 1).
// Either list is empty where there is no note at all; "" is no note.
struct SectionNotes {
    std::vector<std::string> shots;
    std::vector<std::string> stations;

    // The note of shot or station k; "" when there is none.
    const std::string& shot(std::size_t k) const { return at(shots, k); }
    const std::string& station(std::size_t k) const { return at(stations, k); }
    bool empty() const { return shots.empty() && stations.empty(); }

    bool operator==(const SectionNotes&) const = default;

private:
    static const std::string& at(const std::vector<std::string>& notes, std::size_t k) {
        static const std::string none;
        return k < notes.size() ? notes[k] : none;
    }
};

struct SectionList {
    std::vector<Section> sections;
    // A list with the caver's corrections applied carries, per section, lines
    // saying what was corrected and what it replaced; the survey exports write
    // them as comments. Empty (or shorter than sections) where nothing was.
    std::vector<std::vector<std::string>> corrections = {};
    // Per section, the caver's notes; shorter than sections where there are none.
    std::vector<SectionNotes> notes = {};

    // The notes of section i (none when the list carries none for it).
    const SectionNotes& notesOf(std::size_t i) const {
        static const SectionNotes none;
        return i < notes.size() ? notes[i] : none;
    }
};

}  // namespace quavin
