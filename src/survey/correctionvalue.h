// Values of corrections as the caver types them: checked, refused with a
// reason, and written back in one canonical text form ("12.30", "182.5", "STD").
// Metre values keep the instrument's centimetre resolution and degrees its
// tenths, so a corrected value is exactly what the instrument would have sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "correction.h"
#include "shot.h"

namespace quavin {

// What a typed value became: the canonical text, or why it was refused.
struct ValueCheck {
    std::optional<std::string> value;
    std::string reason;  // one line for the caver; empty when accepted

    bool accepted() const { return value.has_value(); }
};

// The instrument sends metre values as signed 16-bit centimetres.
inline constexpr double kMinInstrumentMetres = -327.68;
inline constexpr double kMaxInstrumentMetres = 327.67;

// Checks a value typed for a field: a heading in [0, 360), a pitch in
// [-90, 90], a length and passage dimensions from 0 to 327.67 m, a depth from
// -327.68 to 327.67 m (what the instrument can read), a shot type among CSA,
// CSB, STD, EOC, a note of one line of UTF-8 text.
ValueCheck checkValue(ShotField field, std::string_view typed);
// A section name: not empty, UTF-8, one line, at most 100 characters.
ValueCheck checkSectionName(std::string_view typed);
// A station note: UTF-8, one line, at most 500 bytes ("" removes the note).
ValueCheck checkStationNote(std::string_view typed);

// A field of a shot as canonical text ("12.30"; a note is not a shot field and reads "").
std::string fieldText(const Shot& shot, ShotField field);
// Sets a field from canonical (checked) text; false, and the shot unchanged,
// when the text is not a valid value of the field. Note is not a shot field.
bool setField(Shot& shot, ShotField field, std::string_view text);

// The shot measured the other way: from and to swap. Each reading stays with
// the station where it was taken, so the in and out readings change places;
// headings turn by 180 degrees (in [0, 360)), pitches change sign, and depths
// (a property of the station, not of the direction) only change places.
Shot reversedShot(const Shot& shot);

// The fields of a shot typed by hand, as InsertShot's value:
// "type=STD length=3.20 headingIn=12.0 ..." with every field.
std::string shotFieldsText(const Shot& shot);
// Reads shotFieldsText's form, also with only some fields ("length=3.2
// headingIn=12"): missing headingOut, pitchOut and depthOut take the in
// value, other missing fields 0 (type STD). Each value is checked as typed.
struct ShotFieldsCheck {
    std::optional<Shot> shot;
    std::string reason;
};
ShotFieldsCheck checkShotFields(std::string_view typed);

// The lead grade of a station note ('A', 'B' or 'C' from "B: low crawl" or
// "B"); nothing for free text.
std::optional<char> leadGrade(std::string_view note);

}  // namespace quavin
