/*
 * Reads each joined station's depth through gaugeDepth and pairs them, giving nothing when either
 * is missing.
 */
#include "joindepth.h"

#include <algorithm>

#include "stationdepth.h"

namespace quavin::cave {

std::optional<JoinDepths> joinDepths(const Cave& cave, const Join& join) {
    const auto a = gaugeDepth(cave, join.a);
    const auto b = gaugeDepth(cave, join.b);
    if (!a || !b) return std::nullopt;
    return JoinDepths{*a, *b};
}

}  // namespace quavin::cave
