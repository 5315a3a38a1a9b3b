// The end-of-answer marker and the search for it in a growing answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quavin {

// The instrument ends every answer with these seven ASCII bytes.
inline constexpr std::string_view kEndOfAnswer = "QV2Over";

// Where the marker starts in `buffer`, looking only at the bytes from
// `newFrom` on plus the six before them: an earlier marker would have been
// found before, so the total work stays linear in the answer's length.
std::optional<std::size_t> findEndOfAnswer(std::span<const uint8_t> buffer, std::size_t newFrom);

// True when findEndOfAnswer finds the marker.
bool endOfAnswerArrived(std::span<const uint8_t> buffer, std::size_t newFrom);

}  // namespace quavin
