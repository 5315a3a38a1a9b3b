// The three enumerations of the survey records. Their order is fixed: the
// decoder picks SurveyDirection and TypeShot values by index from download bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quavin {

enum class SurveyDirection { SURVEY_IN, SURVEY_OUT };
enum class TypeShot { CSA, CSB, STD, EOC };
enum class UnitType { METRIC };

// The bare value name, as the workbook writes it ("EOC").
std::string_view name(SurveyDirection v);
std::string_view name(TypeShot v);
std::string_view name(UnitType v);

// The value as text as a whole: enumeration name, a point and the value name ("TypeShot.EOC").
std::string toString(SurveyDirection v);
std::string toString(TypeShot v);
std::string toString(UnitType v);

// Value by index; nothing when the index is out of range.
std::optional<SurveyDirection> surveyDirectionAt(int index);
std::optional<TypeShot> typeShotAt(int index);
std::optional<UnitType> unitTypeAt(int index);

}  // namespace quavin
