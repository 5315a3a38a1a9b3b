/*
 * Finds the end-of-answer marker in a growing buffer, rescanning only the tail that could hold a
 * new one.
 */
#include "answermarker.h"

#include <algorithm>

namespace quavin {

std::optional<std::size_t> findEndOfAnswer(std::span<const uint8_t> buffer, std::size_t newFrom) {
    const std::size_t overlap = kEndOfAnswer.size() - 1;
    // With newFrom 10 the search starts at 4, which catches a marker split across two reads.
    const std::size_t from = newFrom > overlap ? newFrom - overlap : 0;
    if (from >= buffer.size()) return std::nullopt;
    const auto searched = buffer.subspan(from);
    const auto found =
        std::search(searched.begin(), searched.end(), kEndOfAnswer.begin(), kEndOfAnswer.end(),
                    [](uint8_t byte, char marker) { return byte == static_cast<uint8_t>(marker); });
    if (found == searched.end()) return std::nullopt;
    // The position is an index into the whole buffer, not into the searched tail.
    return from + static_cast<std::size_t>(found - searched.begin());
}

bool endOfAnswerArrived(std::span<const uint8_t> buffer, std::size_t newFrom) {
    return findEndOfAnswer(buffer, newFrom).has_value();
}

}  // namespace quavin
