// Finds the instrument among the serial ports by its USB product string.
// Opens no port; a SerialError from the listing or a lookup propagates.
#pragma once

#include <string>

#include "serialbackend.h"

namespace quavin {

// The name of the first listed port whose USB product string equals
// kInstrumentProduct exactly; empty when none does.
std::string findInstrumentPort(SerialBackend& backend);

}  // namespace quavin
