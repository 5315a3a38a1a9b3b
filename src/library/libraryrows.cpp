#include <algorithm>
#include <cstdio>

#include <cmath>

#include "libraryinternal.h"
#include "transferdecoder.h"

namespace quavin::libraryinternal {

std::string quoted(const std::string& path) {
    return "the library " + path;
}

std::string sectionLabel(const std::string& name, std::string_view surveyed, int64_t versionId) {
    std::string shown;
    for (const char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    std::string when(surveyed.substr(0, 16));
    if (when.size() > 10) when[10] = ' ';
    return "section " + shown + " of " + when + " (version " + std::to_string(versionId) + ")";
}

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The one section a version's raw bytes hold; nothing when they hold another number.
std::optional<Section> decodeOne(std::span<const uint8_t> raw, int year) {
    std::vector<Section> sections = decodeSections(raw, year);
    if (sections.size() != 1) return std::nullopt;
    return std::move(sections.front());
}

bool endsWithEndMark(const Section& section) {
    if (section.shots.empty()) return false;
    const Shot& last = section.shots.back();
    return last.typeShot == TypeShot::EOC && std::llround(last.length * 100.0) == 0;
}

const char* const kChooseCurrent =
    "UPDATE sections SET (current_version, shot_count, length_m, depth_min_m, "
    "depth_max_m, seen_whole, version_first_download, end_mark) = (SELECT id, shot_count, "
    "length_m, depth_min_m, depth_max_m, seen_whole, first_download, end_mark FROM "
    "section_versions WHERE section_id = ?1 ORDER BY seen_whole DESC, shot_count DESC, "
    "id DESC LIMIT 1), version_count = (SELECT count(*) FROM section_versions WHERE "
    "section_id = ?1) WHERE id = ?1";

}  // namespace quavin::libraryinternal
