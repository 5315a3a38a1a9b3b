// Corrections: the caver's edits of a section, kept as a layer over the
// section as downloaded (which never changes). Applying the layer in order
// gives the corrected section that every view and export uses; the raw
// download stays recoverable, and each correction knows the value it replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "section.h"

namespace quavin {

// A shot that stays the same shot whatever is deleted or inserted around it:
// downloaded shot `downloaded` (its index in the section as downloaded), or,
// when inserted > 0, the inserted-th shot typed by hand after it (downloaded
// -1: before the first shot).
struct ShotKey {
    int downloaded = 0;
    int inserted = 0;

    auto operator<=>(const ShotKey&) const = default;
};

enum class ShotField {
    Type,
    Length,      // metres
    HeadingIn,   // degrees [0, 360)
    HeadingOut,  // degrees [0, 360)
    PitchIn,     // degrees
    PitchOut,    // degrees
    DepthIn,     // metres, positive downwards
    DepthOut,
    Left,  // metres
    Right,
    Up,
    Down,
    Note,  // free text
};

struct Correction {
    enum class Kind {
        SetValue,       // shot.field := value
        DeleteShot,     // the shot no longer counts (restored by RestoreShot)
        RestoreShot,
        ReverseShot,    // from and to swap: headings + 180°, pitches negated, depths swapped
        InsertShot,     // a shot typed by hand: `shot` is its new key, `value` its fields
        SplitSection,   // the section ends at `station`; the rest becomes `value` (a new name)
        RenameSection,  // the section's name := value
        StationNote,    // station `station`'s note := value ("A: ...", "B: ...", "C: ..." or free text)
    };
    Kind kind = Kind::SetValue;
    ShotKey shot;
    ShotField field = ShotField::Length;
    int station = 0;
    std::string value;     // the new value, as text in the caver's unit ("12.34", "STD", a name)
    std::string previous;  // what it replaced, in the same form ("" when nothing)

    bool operator==(const Correction&) const = default;
};

}  // namespace quavin
