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
// -1: before the first shot). Keys order shots as the section runs.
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
        SetValue,    // shot.field := value
        DeleteShot,  // the shot no longer counts (restored by RestoreShot)
        RestoreShot,
        ReverseShot,    // from and to swap (see reversedShot)
        InsertShot,     // a shot typed by hand: `shot` is its new key, `value` its fields
                        // (shotFieldsText), inserted at the place its key orders it
        SplitSection,   // the section ends at the from-station of `shot`; the rest
                        // becomes a section named `value`. `station` is that
                        // station's number when the split was made (for display)
        RenameSection,  // the part holding `shot` (the first part: any of its shots) := value
        StationNote,    // a station's note := value ("A: ...", "B: ...", "C: ..." for a
                        // lead, or free text; "" removes it). The station is the
                        // from-station of `shot`, or its to-station when station == 1
        RevertValue,    // shot.field := its value as downloaded (or as typed when inserted)
        RevertShot,     // the shot as downloaded (or as typed): every field, not
                        // deleted, not reversed, no note
        RevertSection,  // the whole section as downloaded: every earlier correction
                        // of it stops counting (inserted shots, splits, names, notes)
    };
    Kind kind = Kind::SetValue;
    ShotKey shot;
    ShotField field = ShotField::Length;
    int station = 0;
    std::string value;     // the new value, as text in the caver's unit ("12.34", "STD", a name)
    std::string previous;  // what it replaced, in the same form ("" when nothing)

    bool operator==(const Correction&) const = default;
};

// The word for a field in texts and on the command line ("length", "headingIn").
std::string_view fieldName(ShotField field);
// A leg is drawn and exported from its length, its heading out and its
// depths: heading in and the two pitches are check readings, kept and written
// to the workbook but placing nothing. Correcting one changes no drawing and
// no survey file's leg; this says so in the caver's words ("a check reading:
// the leg uses headingOut"). Empty for a field that places the leg.
std::string_view checkReadingNote(ShotField field);
// The field a word names, ignoring ASCII case; nothing when none.
std::optional<ShotField> fieldNamed(std::string_view word);
// The word for a kind ("set", "delete", "reverse", "revert-section" ...), and back.
std::string_view kindName(Correction::Kind kind);
std::optional<Correction::Kind> kindNamed(std::string_view word);

}  // namespace quavin
