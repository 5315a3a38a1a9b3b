#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace quavin {

namespace {

// The integer path of appendFixed: value * 10^decimals rounded, when that
// product lies clearly off a tie, so that rounding it gives what rounding the
// exact value gives. Survey values are whole centimetres and tenths: this
// covers them at a fraction of the cost of a general fixed-point conversion.
bool appendFixedFast(std::string& out, double value, int decimals) {
    constexpr double kPowers[] = {1.0, 10.0, 100.0, 1000.0};
    if (decimals < 0 || decimals > 3 || !(std::abs(value) < 1e12)) return false;
    const double scaled = value * kPowers[decimals];
    const double rounded = std::nearbyint(scaled);
    if (0.5 - std::abs(scaled - rounded) < 1e-6) return false;
    const auto units = static_cast<int64_t>(rounded);
    if (units < 0) out += '-';  // a value that rounds to zero loses its sign
    // The digits of |units|, padded with zeros to at least decimals + 1.
    char digits[32];
    char* const last = digits + sizeof digits;
    char* first = std::to_chars(digits, last, units < 0 ? -units : units).ptr;
    const auto width = static_cast<std::ptrdiff_t>(decimals) + 1;
    const std::ptrdiff_t count = first - digits;
    std::string_view text(digits, static_cast<std::size_t>(count));
    std::string padded;
    if (count < width) {
        padded.assign(static_cast<std::size_t>(width - count), '0');
        padded += text;
        text = padded;
    }
    const std::size_t whole = text.size() - static_cast<std::size_t>(decimals);
    out += text.substr(0, whole);
    if (decimals > 0) {
        out += '.';
        out += text.substr(whole);
    }
    return true;
}

}  // namespace

void appendFixed(std::string& out, double value, int decimals) {
    if (appendFixedFast(out, value, decimals)) return;
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string_view text = ec == std::errc{} ? std::string_view(buffer, end) : "0";
    // A value that rounds to zero from below would read "-0.00".
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) {
        text.remove_prefix(1);
    }
    out += text;
}

std::string fixedDecimal(double value, int decimals) {
    std::string text;
    appendFixed(text, value, decimals);
    return text;
}

std::string metresWithUnit(double value, int decimals) {
    return fixedDecimal(value, decimals) + " m";
}

}  // namespace quavin
