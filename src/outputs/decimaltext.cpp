#include "decimaltext.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quavin {

void appendDecimal(std::string& out, double value, PointBeforeExponent rule) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    const std::string_view digits(text, ec == std::errc{} ? end : text);
    const std::size_t exponent = digits.find('e');
    const bool needsPoint =
        std::isfinite(value) && digits.find('.') == std::string_view::npos &&
        (exponent == std::string_view::npos || rule == PointBeforeExponent::Added);
    if (!needsPoint) {
        out += digits;
        return;
    }
    const std::size_t mantissa = exponent == std::string_view::npos ? digits.size() : exponent;
    out += digits.substr(0, mantissa);
    out += ".0";
    out += digits.substr(mantissa);
}

std::string formatDecimal(double value, PointBeforeExponent rule) {
    std::string out;
    appendDecimal(out, value, rule);
    return out;
}

}  // namespace quavin
