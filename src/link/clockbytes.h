// "syncdatetime": after the command line the instrument takes five raw bytes
// of the local clock (seconds are not sent), and the CLI log shows the time sent.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "localdatetime.h"

namespace quavin {

// year % 100, month, day, hour, minute.
std::array<uint8_t, 5> clockBytes(const LocalDateTime& now);
// "2025-03-07 09:05:02.041117"; the last three digits are left out when the
// microseconds are zero.
QString clockText(const LocalDateTime& now);

}  // namespace quavin
