// Builds local dates from possibly out-of-range fields, with the same result as
// LocalDateTime::fromCalendar but without a mktime call per date: mktime
// re-reads the time zone on every call, which costs microseconds, and a full
// instrument memory holds over 20,000 section dates.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "localdatetime.h"

namespace quavin {

class LocalCalendar {
public:
    // Reads the time zone once (TZ or the system's), as it is now.
    LocalCalendar();

    // As LocalDateTime::fromCalendar(year, month, day, hour, minute, second).
    LocalDateTime dateOf(int year, int month, int day, int hour, int minute, int second);

private:
    // Whether the local UTC offset is the same all around the given day, so
    // that plain calendar arithmetic gives what mktime gives.
    bool steadyOffsetAround(int64_t day);

    std::unordered_map<int64_t, bool> steadyDays_;
};

}  // namespace quavin
