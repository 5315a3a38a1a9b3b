#include "cavepalette.h"

#include <cmath>
#include <cstdio>

namespace quavin::cave {
namespace {

// HSV (hue in degrees, saturation and value 0..255) to RGB, rounded as Qt's
// QColor::fromHsv rounds, so the screen and paper show the same bytes.
MapColour fromHsv(int hue, int saturation, int value) {
    if (saturation == 0) {
        const auto v = static_cast<std::uint8_t>(value);
        return {v, v, v};
    }
    const double h = hue == 360 ? 0.0 : hue / 60.0;
    const double s = saturation / 255.0;
    const double v = value / 255.0;
    const int i = static_cast<int>(std::floor(h));
    const double f = h - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    double r = v, g = t, b = p;
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    const auto byte = [](double x) { return static_cast<std::uint8_t>(std::lround(x * 255.0)); };
    return {byte(r), byte(g), byte(b)};
}

}  // namespace

MapColour sectionColour(std::size_t index) {
    // The golden angle round the circle, squeezed into 40..320 degrees: off
    // the reds the loops are drawn in.
    const double turn = std::fmod(static_cast<double>(index) * 137.508, 360.0);
    const double hue = 40.0 + turn * 280.0 / 360.0;
    const int value = index % 2 == 0 ? 175 : 135;
    return fromHsv(static_cast<int>(hue) % 360, 200, value);
}

std::string hexColour(const MapColour& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    return text;
}

}  // namespace quavin::cave
