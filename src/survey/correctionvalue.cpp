/*
 * Checks the values a caver types for a correction, turns them into canonical text, and writes
 * them into or reads them back from a Shot. Each field's unit picks the check: metres are rounded
 * to centimetres and range-checked, degrees are rounded to tenths, a type must match a known name,
 * and notes get a one-line check. setField runs the same check before writing, so text from
 * fieldText or a check reads back to the same stored value. checkShotFields builds a whole shot
 * from FIELD=VALUE words, and the two name tables map fields and kinds to and from their words.
 */
#include "correctionvalue.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "asciitext.h"
#include "surveyenums.h"
#include "textcheck.h"

namespace quavin {
namespace {

// Bounds in whole centimetres, matching the refusal texts below: -327.68 to 327.67 m.
constexpr int64_t kMinCentimetres = -32768;
constexpr int64_t kMaxCentimetres = 32767;
constexpr std::size_t kMaxNoteBytes = 500;

// Listed in enum order; shotFieldsText writes the fields in this order.
constexpr std::array kFieldNames{
    std::pair{ShotField::Type, "type"},
    std::pair{ShotField::Length, "length"},
    std::pair{ShotField::HeadingIn, "headingIn"},
    std::pair{ShotField::HeadingOut, "headingOut"},
    std::pair{ShotField::PitchIn, "pitchIn"},
    std::pair{ShotField::PitchOut, "pitchOut"},
    std::pair{ShotField::DepthIn, "depthIn"},
    std::pair{ShotField::DepthOut, "depthOut"},
    std::pair{ShotField::Left, "left"},
    std::pair{ShotField::Right, "right"},
    std::pair{ShotField::Up, "up"},
    std::pair{ShotField::Down, "down"},
    std::pair{ShotField::Note, "note"},
};

using Kind = Correction::Kind;
// Unlike field words, kind words are matched exactly, case included.
constexpr std::array kKindNames{
    std::pair{Kind::SetValue, "set"},
    std::pair{Kind::DeleteShot, "delete"},
    std::pair{Kind::RestoreShot, "restore"},
    std::pair{Kind::ReverseShot, "reverse"},
    std::pair{Kind::InsertShot, "insert"},
    std::pair{Kind::SplitSection, "split"},
    std::pair{Kind::RenameSection, "rename"},
    std::pair{Kind::StationNote, "station-note"},
    std::pair{Kind::RevertValue, "revert-value"},
    std::pair{Kind::RevertShot, "revert-shot"},
    std::pair{Kind::RevertSection, "revert-section"},
};

enum class Unit { Metres, Tenths, Text, Type };

// The default case covers Length, both depths and the four passage dimensions, which are all
// checked as metres.
Unit unitOf(ShotField field) {
    switch (field) {
        case ShotField::Type:
            return Unit::Type;
        case ShotField::HeadingIn:
        case ShotField::HeadingOut:
        case ShotField::PitchIn:
        case ShotField::PitchOut:
            return Unit::Tenths;
        case ShotField::Note:
            return Unit::Text;
        default:
            return Unit::Metres;
    }
}

// A null result tells fieldText and setField to try the tenths fields, then the type.
double* metresField(Shot& shot, ShotField field) {
    switch (field) {
        case ShotField::Length:
            return &shot.length;
        case ShotField::DepthIn:
            return &shot.depthIn;
        case ShotField::DepthOut:
            return &shot.depthOut;
        case ShotField::Left:
            return &shot.left;
        case ShotField::Right:
            return &shot.right;
        case ShotField::Up:
            return &shot.up;
        case ShotField::Down:
            return &shot.down;
        default:
            return nullptr;
    }
}

int64_t* tenthsField(Shot& shot, ShotField field) {
    switch (field) {
        case ShotField::HeadingIn:
            return &shot.headingIn;
        case ShotField::HeadingOut:
            return &shot.headingOut;
        case ShotField::PitchIn:
            return &shot.pitchIn;
        case ShotField::PitchOut:
            return &shot.pitchOut;
        default:
            return nullptr;
    }
}

// Trims only spaces and tabs. checkValue does not trim notes, so their edges are kept as typed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A plain decimal number: digits, one point, an optional sign; no exponent,
// no "inf" or "nan".
std::optional<double> decimalNumber(std::string_view text) {
    // The character filter rules out exponents, "inf", "nan" and inner spaces. A misplaced sign
    // still passes the filter, but from_chars must then consume the whole text, so "1-2" is
    // refused.
    if (text.empty() || text.size() > 32) return std::nullopt;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
    }
    // from_chars does not take a leading '+', so it is dropped here.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Integer units (centimetres, tenths) as decimal text with `decimals` digits.
std::string unitsText(int64_t units, int decimals) {
    // Example: units -1234 with 2 decimals gives "-" + "12" + "." + "34" = "-12.34". Units 5 gives
    // fraction "5", padded to "05", so "0.05". Only 1 or 2 decimals give a correct scale.
    const int64_t scale = decimals == 2 ? 100 : 10;
    const int64_t magnitude = units < 0 ? -units : units;
    std::string text = units < 0 ? "-" : "";
    text += std::to_string(magnitude / scale);
    text += '.';
    std::string fraction = std::to_string(magnitude % scale);
    text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += fraction;
    return text;
}

int64_t centimetresOf(double metres) {
    // Rounds to the nearest centimetre, halves away from zero.
    return std::llround(metres * 100.0);
}

ValueCheck refused(std::string reason) {
    return ValueCheck{std::nullopt, std::move(reason)};
}
ValueCheck accepted(std::string value) {
    return ValueCheck{std::move(value), {}};
}

// "\"TEXT\" REASON". Built by appending: GCC 12 at -O3 warns falsely
// (-Wrestrict) about a string literal prepended to a temporary string.
std::string quotedThen(std::string_view text, std::string_view reason) {
    std::string line;
    line.reserve(text.size() + reason.size() + 3);
    line += '"';
    line += text;
    line += "\" ";
    line += reason;
    return line;
}

std::string notANumber(std::string_view typed) {
    return quotedThen(typed, "is not a number");
}

// Depths may be negative within the range. Other metre fields must be non-negative and at most the
// maximum. The range check uses the rounded centimetres, so "12.3" becomes 1230 cm and the
// accepted text "12.30".
ValueCheck checkMetres(ShotField field, std::string_view typed) {
    const std::optional<double> number = decimalNumber(typed);
    if (!number) return refused(notANumber(typed));
    const int64_t cm = centimetresOf(*number);
    const bool isDepth = field == ShotField::DepthIn || field == ShotField::DepthOut;
    if (isDepth) {
        if (cm < kMinCentimetres || cm > kMaxCentimetres) {
            return refused("the instrument reads depths from -327.68 to 327.67 m");
        }
    } else {
        if (*number < 0.0) {
            return refused(field == ShotField::Length ? "a length cannot be negative"
                                                      : "a passage dimension cannot be negative");
        }
        if (cm > kMaxCentimetres) return refused("the instrument reads at most 327.67 m");
    }
    return accepted(unitsText(cm, 2));
}

ValueCheck checkDegrees(ShotField field, std::string_view typed) {
    const std::optional<double> number = decimalNumber(typed);
    if (!number) return refused(notANumber(typed));
    // The range check uses the number as typed, but the stored value is the rounded tenths. So
    // 359.97 passes as below 360, rounds to 3600, and is wrapped to "0.0". Pitches are allowed
    // from -90 to 90 inclusive.
    int64_t tenths = std::llround(*number * 10.0);
    if (field == ShotField::HeadingIn || field == ShotField::HeadingOut) {
        if (*number < 0.0 || *number >= 360.0) {
            return refused("a heading is from 0 up to (not including) 360 degrees");
        }
        if (tenths == 3600) tenths = 0;  // 359.97 rounds to a whole turn
    } else if (*number < -90.0 || *number > 90.0) {
        return refused("a pitch is from -90 to 90 degrees");
    }
    return accepted(unitsText(tenths, 1));
}

ValueCheck checkType(std::string_view typed) {
    // Walks typeShotAt from index 0 until it gives nothing and compares names ignoring ASCII case.
    // The accepted value is the type's own spelling, so "std" is stored as "STD".
    for (int index = 0;; ++index) {
        const std::optional<TypeShot> type = typeShotAt(index);
        if (!type) break;
        if (asciiLower(std::string(name(*type))) == asciiLower(std::string(typed))) {
            return accepted(std::string(name(*type)));
        }
    }
    return refused("a shot type is one of CSA, CSB, STD, EOC");
}

// Notes and names are UTF-8, one line; a note is limited in bytes, a name in characters.
ValueCheck checkOneLine(std::string_view typed, std::size_t maxBytes, const char* what) {
    if (auto problem = lineProblem(typed, what, maxBytes)) return refused(std::move(*problem));
    return accepted(std::string(typed));
}

}  // namespace

// "?" is returned only for a value missing from the table.
std::string_view fieldName(ShotField field) {
    for (const auto& [value, word] : kFieldNames) {
        if (value == field) return word;
    }
    return "?";
}

std::string_view checkReadingNote(ShotField field) {
    switch (field) {
        case ShotField::HeadingIn:
            return "a check reading: the leg uses headingOut";
        case ShotField::PitchIn:
        case ShotField::PitchOut:
            return "a check reading: the leg's slope comes from its depths";
        default:
            return {};
    }
}

std::optional<ShotField> fieldNamed(std::string_view word) {
    const std::string lower = asciiLower(std::string(word));
    for (const auto& [value, name] : kFieldNames) {
        if (asciiLower(name) == lower) return value;
    }
    return std::nullopt;
}

std::string_view kindName(Correction::Kind kind) {
    for (const auto& [value, word] : kKindNames) {
        if (value == kind) return word;
    }
    return "?";
}

std::optional<Correction::Kind> kindNamed(std::string_view word) {
    for (const auto& [value, name] : kKindNames) {
        if (word == name) return value;
    }
    return std::nullopt;
}

// The final refusal is reached only for a value outside the enum.
ValueCheck checkValue(ShotField field, std::string_view typed) {
    switch (unitOf(field)) {
        case Unit::Text:
            return checkOneLine(typed, kMaxNoteBytes, "a note");
        case Unit::Type:
            return checkType(trimmed(typed));
        case Unit::Tenths:
            return checkDegrees(field, trimmed(typed));
        case Unit::Metres:
            return checkMetres(field, trimmed(typed));
    }
    return refused("unknown field");
}

ValueCheck checkSectionName(std::string_view typed) {
    // A name made only of spaces or tabs is refused here. An accepted name keeps any spaces around
    // it.
    if (trimmed(typed).empty()) return refused("a section name cannot be empty");
    if (auto problem = nameProblem(typed, "a section name")) return refused(std::move(*problem));
    return accepted(std::string(typed));
}

ValueCheck checkStationNote(std::string_view typed) {
    return checkOneLine(typed, kMaxNoteBytes, "a station note");
}

std::string fieldText(const Shot& shot, ShotField field) {
    // The field accessors take a non-const Shot, so they are used on a copy. The Note field yields
    // an empty string. Metres go through centimetresOf, so each stored double is shown with two
    // decimals.
    Shot copy = shot;  // the field pointers are shared with setField
    if (const double* metres = metresField(copy, field))
        return unitsText(centimetresOf(*metres), 2);
    if (const int64_t* tenths = tenthsField(copy, field)) return unitsText(*tenths, 1);
    if (field == ShotField::Type) return std::string(name(shot.typeShot));
    return {};
}

// Notes are refused, and so is any value checkValue refuses; in both cases the shot is left as it
// was.
bool setField(Shot& shot, ShotField field, std::string_view text) {
    if (field == ShotField::Note) return false;
    const ValueCheck check = checkValue(field, text);
    if (!check.accepted()) return false;
    const std::string& value = *check.value;
    if (double* metres = metresField(shot, field)) {
        // Exactly what the decoder makes of the same centimetres.
        *metres = static_cast<double>(centimetresOf(*decimalNumber(value))) / 100.0;
    } else if (int64_t* tenths = tenthsField(shot, field)) {
        *tenths = std::llround(*decimalNumber(value) * 10.0);
    } else {
        // Scans every type and assigns the one whose name equals the canonical value that
        // checkType returned.
        for (int index = 0; typeShotAt(index); ++index) {
            if (name(*typeShotAt(index)) == value) shot.typeShot = *typeShotAt(index);
        }
    }
    return true;
}

Shot reversedShot(const Shot& shot) {
    // Adds half a turn modulo 3600 and moves a negative remainder back into range. For example,
    // 2700 becomes 900, and -2000 gives -200, which becomes 3400.
    const auto turned = [](int64_t tenths) {
        int64_t value = (tenths + 1800) % 3600;
        return value < 0 ? value + 3600 : value;
    };
    // Length, type and passage dimensions are copied unchanged. Headings and pitches swap in and
    // out, with headings turned and pitches negated. For example, headingIn 100 and headingOut 120
    // become headingIn 3000 and headingOut 2800.
    Shot reversed = shot;
    reversed.headingIn = turned(shot.headingOut);
    reversed.headingOut = turned(shot.headingIn);
    reversed.pitchIn = -shot.pitchOut;
    reversed.pitchOut = -shot.pitchIn;
    reversed.depthIn = shot.depthOut;
    reversed.depthOut = shot.depthIn;
    return reversed;
}

// Writes every field except Note as space-separated FIELD=VALUE words, the form checkShotFields
// reads, e.g. "type=STD length=12.30 headingIn=90.0 ...".
std::string shotFieldsText(const Shot& shot) {
    std::string text;
    for (const auto& [field, word] : kFieldNames) {
        if (field == ShotField::Note) continue;
        if (!text.empty()) text += ' ';
        text += word;
        text += '=';
        text += fieldText(shot, field);
    }
    return text;
}

// Items are split on spaces and tabs. An item without '=', with an unknown field, or naming note
// refuses the whole text. When a field repeats, the later value wins. Fields never given keep
// Shot's defaults.
ShotFieldsCheck checkShotFields(std::string_view typed) {
    Shot shot;
    // Indexed by enum value; Note is the last enumerator, so the array covers every field.
    bool seen[static_cast<int>(ShotField::Note) + 1] = {};
    std::string_view rest = typed;
    while (!(rest = trimmed(rest)).empty()) {
        const std::size_t end = rest.find_first_of(" \t");
        const std::string_view item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        const std::size_t equals = item.find('=');
        const std::optional<ShotField> field =
            equals == std::string_view::npos ? std::nullopt : fieldNamed(item.substr(0, equals));
        if (!field || *field == ShotField::Note) {
            return {std::nullopt, quotedThen(item, "is not FIELD=VALUE of a shot")};
        }
        // The value is everything after the first '='. "length=" gives an empty value, which is
        // refused as "length: \"\" is not a number".
        const ValueCheck check = checkValue(*field, item.substr(equals + 1));
        if (!check.accepted()) {
            return {std::nullopt, std::string(fieldName(*field)) + ": " + check.reason};
        }
        setField(shot, *field, *check.value);
        seen[static_cast<int>(*field)] = true;
    }
    const auto seenField = [&](ShotField field) { return seen[static_cast<int>(field)]; };
    // Done after the loop, so word order does not matter. For "length=5 headingIn=90", headingOut
    // also becomes 900 tenths.
    if (!seenField(ShotField::HeadingOut)) shot.headingOut = shot.headingIn;
    if (!seenField(ShotField::PitchOut)) shot.pitchOut = shot.pitchIn;
    if (!seenField(ShotField::DepthOut)) shot.depthOut = shot.depthIn;
    return {shot, {}};
}

// A capital A, B or C, either alone or followed directly by ':', gives the grade. "A: big passage"
// gives 'A'; "Ab" and "a:" give nothing.
std::optional<char> leadGrade(std::string_view note) {
    if (note.empty()) return std::nullopt;
    const char grade = note.front();
    if (grade != 'A' && grade != 'B' && grade != 'C') return std::nullopt;
    if (note.size() == 1 || note[1] == ':') return grade;
    return std::nullopt;
}

}  // namespace quavin
