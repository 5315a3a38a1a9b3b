// Finds the instrument among the serial ports by its USB product string.
// Opens no port; a SerialError from the listing or a lookup propagates.
#pragma once

#include <string>
#include <string_view>

#include "serialbackend.h"

namespace quavin {

// The USB product string by which the instrument is recognised, compared exactly.
inline constexpr std::string_view kInstrumentProduct = "Nano RP2040 Connect";

// The name of the first listed port whose USB product string equals
// kInstrumentProduct exactly; empty when none does.
std::string findInstrumentPort(SerialBackend& backend);

}  // namespace quavin
