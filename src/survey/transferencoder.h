// Writes sections as the instrument sends them in its "getdata" answer, in
// record versions 2 to 5: the inverse of the transfer decoder, for tests,
// benchmarks, the simulated instrument and demo data.
#pragma once

#include <cstdint>
#include <vector>

#include "section.h"

namespace quavin {

// Each section becomes one record of the given version (2..5; others throw
// std::invalid_argument). A section whose last shot is not EOC is closed with
// an end byte. Metres are rounded to the nearest hundredth and clamped to
// int16; fields the version does not carry are left out; the name is written
// as its first three bytes (padded with spaces); the year as year - 2000.
std::vector<uint8_t> encodeSections(const std::vector<Section>& sections, int version);

}  // namespace quavin
