// A fast 64-bit hash of bytes, for finding a section or a download the
// library may already keep. Only an index: a match is confirmed by comparing
// the bytes themselves, so a collision never merges two different things.
#pragma once

#include <cstdint>
#include <span>

namespace quavin {

int64_t contentHash(std::span<const uint8_t> bytes);

}  // namespace quavin
