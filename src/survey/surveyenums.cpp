/*
 * Maps each of the three enumerations to its value name by indexing a name array whose order must
 * match the enum's declaration order, and maps an index back to a value. name indexes with at, so
 * a value outside its array throws std::out_of_range; toString puts the enumeration name and a
 * point before the value name; the At functions return nothing instead of casting an index outside
 * 0..N-1.
 */
#include "surveyenums.h"

#include <array>
#include <string>

namespace quavin {
namespace {

constexpr std::array<std::string_view, 2> kDirectionNames{"SURVEY_IN", "SURVEY_OUT"};
constexpr std::array<std::string_view, 4> kTypeShotNames{"CSA", "CSB", "STD", "EOC"};
constexpr std::array<std::string_view, 1> kUnitTypeNames{"METRIC"};

std::string qualified(std::string_view enumName, std::string_view valueName) {
    std::string text(enumName);
    text += '.';
    text += valueName;
    return text;
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueAt(int index) {
    // N is the array's size, so only an index that has a name becomes a value: typeShotAt(4) gives
    // nothing.
    if (index < 0 || index >= static_cast<int>(N)) return std::nullopt;
    return static_cast<Enum>(index);
}

}  // namespace

std::string_view name(SurveyDirection v) {
    return kDirectionNames.at(static_cast<std::size_t>(v));
}
std::string_view name(TypeShot v) {
    return kTypeShotNames.at(static_cast<std::size_t>(v));
}
std::string_view name(UnitType v) {
    return kUnitTypeNames.at(static_cast<std::size_t>(v));
}

std::string toString(SurveyDirection v) {
    return qualified("SurveyDirection", name(v));
}
std::string toString(TypeShot v) {
    return qualified("TypeShot", name(v));
}
std::string toString(UnitType v) {
    return qualified("UnitType", name(v));
}

std::optional<SurveyDirection> surveyDirectionAt(int index) {
    return valueAt<SurveyDirection, kDirectionNames.size()>(index);
}
std::optional<TypeShot> typeShotAt(int index) {
    return valueAt<TypeShot, kTypeShotNames.size()>(index);
}
std::optional<UnitType> unitTypeAt(int index) {
    return valueAt<UnitType, kUnitTypeNames.size()>(index);
}

}  // namespace quavin
