/*
 * Helpers shared by the library's code: message labels for a library path and for a section, byte
 * comparison, decoding a version's raw bytes into one section, and turning a query row into a
 * Shot. shotFrom reads its 17 columns in the same order kShotColumns lists them, so a query that
 * selects kShotColumns starting at column c can hand its row and c to shotFrom. kChooseCurrent is
 * a statement with one parameter that refreshes a section's listed version and the figures copied
 * from it.
 */
#include <algorithm>
#include <cstdio>

#include "libraryinternal.h"
#include "transferdecoder.h"

namespace quavin::libraryinternal {

using sqlite::Statement;

std::string quoted(const std::string& path) {
    return "the library " + path;
}

// Any byte outside printable ASCII is shown as \xNN, so a tab becomes \x09. surveyed keeps only
// its first 16 characters, and character 10 becomes a space, so a timestamp with a T at that index
// reads as date and time.
std::string sectionLabel(const std::string& name, std::string_view surveyed, int64_t versionId) {
    std::string shown;
    for (const char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            shown += c;
        } else {
            // "\xff" and its terminator need 5 bytes, so 8 is enough for any byte.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        }
    }
    std::string when(surveyed.substr(0, 16));
    // The check keeps a shorter surveyed value from being written past its end.
    if (when.size() > 10) when[10] = ' ';
    return "section " + shown + " of " + when + " (version " + std::to_string(versionId) + ")";
}

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The four-iterator std::equal also compares lengths, so spans of different sizes compare
    // unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The one section a version's raw bytes hold; nothing when they hold another number.
std::optional<Section> decodeOne(std::span<const uint8_t> raw, int year) {
    std::vector<Section> sections = decodeSections(raw, year);
    // Raw bytes that decode to zero sections, or to several, give nothing.
    if (sections.size() != 1) return std::nullopt;
    return std::move(sections.front());
}

// c is the index of the type column. Columns kept in centimetres are divided by 100 into metres,
// so 1234 becomes 12.34.
Shot shotFrom(const Statement& row, int c) {
    Shot shot;
    shot.typeShot = static_cast<TypeShot>(row.int64(c));
    shot.length = static_cast<double>(row.int64(c + 1)) / 100.0;
    shot.headingIn = row.int64(c + 2);
    shot.headingOut = row.int64(c + 3);
    shot.pitchIn = row.int64(c + 4);
    shot.pitchOut = row.int64(c + 5);
    shot.depthIn = static_cast<double>(row.int64(c + 6)) / 100.0;
    shot.depthOut = static_cast<double>(row.int64(c + 7)) / 100.0;
    shot.left = static_cast<double>(row.int64(c + 8)) / 100.0;
    shot.right = static_cast<double>(row.int64(c + 9)) / 100.0;
    shot.up = static_cast<double>(row.int64(c + 10)) / 100.0;
    shot.down = static_cast<double>(row.int64(c + 11)) / 100.0;
    shot.temperature = row.int64(c + 12);
    shot.hour = row.int64(c + 13);
    shot.minute = row.int64(c + 14);
    shot.second = row.int64(c + 15);
    shot.marker = row.int64(c + 16);
    return shot;
}

const char* const kShotColumns =
    "type, length_cm, heading_in, heading_out, pitch_in, pitch_out, depth_in_cm, depth_out_cm, "
    "left_cm, right_cm, up_cm, down_cm, temperature, hour, minute, second, marker";

// ?1 is the section id. The chosen version is the one seen whole, then the one with most shots,
// then the highest id. The statement copies that version's figures and recounts all of the
// section's versions.
const char* const kChooseCurrent =
    "UPDATE sections SET (current_version, shot_count, length_m, depth_min_m, "
    "depth_max_m, seen_whole, version_first_download) = (SELECT id, shot_count, "
    "length_m, depth_min_m, depth_max_m, seen_whole, first_download FROM "
    "section_versions WHERE section_id = ?1 ORDER BY seen_whole DESC, shot_count DESC, "
    "id DESC LIMIT 1), version_count = (SELECT count(*) FROM section_versions WHERE "
    "section_id = ?1) WHERE id = ?1";

}  // namespace quavin::libraryinternal
