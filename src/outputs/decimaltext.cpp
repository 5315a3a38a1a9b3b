#include "decimaltext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace quavin {
namespace {

// The shortest text of a value that is a whole number of hundredths (every
// metre value of the instrument): the hundredths written out, trailing zeros
// dropped. No other text of at most two decimals reads back as the value, and
// below 10,000 no exponent form is shorter, so this is what the general
// conversion gives, at a fraction of its cost.
bool appendHundredths(std::string& out, double value) {
    if (!(std::abs(value) < 1e4) || value == 0.0) return false;
    const double scaled = std::nearbyint(value * 100.0);
    if (scaled / 100.0 != value) return false;
    auto hundredths = static_cast<int64_t>(scaled);
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    char whole[8];
    const auto end = std::to_chars(whole, whole + sizeof whole, hundredths / 100).ptr;
    out.append(whole, end);
    out += '.';
    const auto fraction = static_cast<int>(hundredths % 100);
    out += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
    return true;
}

}  // namespace

void appendDecimal(std::string& out, double value, PointBeforeExponent rule) {
    if (appendHundredths(out, value)) return;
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
