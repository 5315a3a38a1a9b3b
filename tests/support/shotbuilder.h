// Plain shots for hand-made test sections: a length, the outgoing heading in
// tenths of a degree and the depths at both ends; every other field default.
#pragma once

#include <cstdint>

#include "shot.h"

namespace quavin::test {

inline Shot leg(double length, int64_t headingOut, double depthIn, double depthOut) {
    Shot shot;
    shot.length = length;
    shot.headingOut = headingOut;
    shot.depthIn = depthIn;
    shot.depthOut = depthOut;
    return shot;
}

// A leg at a steady 5 m depth with its passage measured: left, right, up, down.
inline Shot walled(double length, int64_t headingOut, double left, double right, double up,
                   double down) {
    Shot shot = leg(length, headingOut, 5.0, 5.0);
    shot.left = left;
    shot.right = right;
    shot.up = up;
    shot.down = down;
    return shot;
}

}  // namespace quavin::test
