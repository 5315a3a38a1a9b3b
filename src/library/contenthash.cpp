/*
 * Hashes bytes in one pass: the size seeds the state, mixWord folds in each whole eight-byte word
 * and then one last word of the leftover bytes, and finalMix spreads the bits.
 */
#include "contenthash.h"

#include <cstring>

namespace quavin {
namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;

uint64_t rotateLeft(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

uint64_t mixWord(uint64_t h, uint64_t word) {
    return rotateLeft(h ^ (word * kPrime2), 31) * kPrime1;
}

// Murmur3's finaliser: every input bit reaches every output bit.
uint64_t finalMix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

int64_t contentHash(std::span<const uint8_t> bytes) {
    uint64_t h = kPrime1 ^ (bytes.size() * kPrime2);
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = mixWord(h, word);
    }
    uint64_t tail = 0;
    // Byte k of the leftovers lands at bits 8k; with exactly 8 bytes the tail is zero and is still
    // mixed.
    for (std::size_t k = 0; i < bytes.size(); ++i, ++k) tail |= uint64_t{bytes[i]} << (8 * k);
    h = mixWord(h, tail);
    return static_cast<int64_t>(finalMix(h));
}

}  // namespace quavin
