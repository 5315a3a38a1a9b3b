// A plain shot for hand-made test sections: a length, the outgoing heading in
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

}  // namespace quavin::test
