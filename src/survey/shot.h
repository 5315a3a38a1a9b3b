// One measured leg of a section, exactly as the instrument recorded it.
// Metre values are the instrument's int16 / 100; the other numbers are kept unscaled.
#pragma once

#include <cstdint>

#include "surveyenums.h"

namespace quavin {

struct Shot {
    TypeShot typeShot = TypeShot::STD;
    double length = 0.0;     // metres
    int64_t headingIn = 0;   // tenths of a degree, 3600 a full turn
    int64_t headingOut = 0;  // tenths of a degree
    int64_t pitchIn = 0;
    int64_t pitchOut = 0;
    int64_t temperature = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    int64_t marker = 0;
    double left = 0.0;  // metres
    double right = 0.0;
    double up = 0.0;
    double down = 0.0;
    double depthIn = 0.0;  // metres, positive downwards
    double depthOut = 0.0;

    bool operator==(const Shot&) const = default;
};

}  // namespace quavin
