// Numbers as text for the files we write (CSV, the sketch SVG, the JSON of
// quavin decode): the shortest text that reads back as the same double.
#pragma once

#include <string>

namespace quavin {

// Whether an exponent form gets a ".0" too ("1.0e+22") or stays as it is ("1e+22").
enum class PointBeforeExponent { Added, Omitted };

// The shortest round-trip text, always with a decimal point and a digit after
// it ("4.0", "182.2"; with Omitted, an exponent form may have none).
// Not-a-number and the infinities come out as "nan", "inf" and "-inf".
std::string formatDecimal(double value, PointBeforeExponent rule = PointBeforeExponent::Added);

// formatDecimal appended to out, without a string of its own.
void appendDecimal(std::string& out, double value,
                   PointBeforeExponent rule = PointBeforeExponent::Added);

}  // namespace quavin
