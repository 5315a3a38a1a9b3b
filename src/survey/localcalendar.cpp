#include "localcalendar.h"

#include <ctime>

namespace quavin {
namespace {

constexpr int64_t kDay = 86400;

int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, LocalDateTime& t) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    t.year = static_cast<int>(yoe + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

bool offsetAt(int64_t instant, long& offset) {
    const auto t = static_cast<std::time_t>(instant);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

}  // namespace

LocalCalendar::LocalCalendar() {
    tzset();
}

bool LocalCalendar::steadyOffsetAround(int64_t day) {
    const auto [entry, inserted] = steadyDays_.try_emplace(day, false);
    if (inserted) {
        // Wall-clock times of one day happen within a day and a bit either side
        // of it in UTC; zone offsets stay within +-26 hours.
        long before = 0;
        long after = 0;
        entry->second = offsetAt((day - 2) * kDay, before) && offsetAt((day + 3) * kDay, after) &&
                        before == after;
    }
    return entry->second;
}

LocalDateTime LocalCalendar::dateOf(int year, int month, int day, int hour, int minute,
                                    int second) {
    // Carry the month into the year first, then everything else through seconds,
    // the way mktime does.
    const int64_t monthIndex = static_cast<int64_t>(month) - 1;
    const int64_t y = year + floorDiv(monthIndex, 12);
    const int64_t m = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    const int64_t wall = (daysFromCivil(y, m, 1) + day - 1) * kDay +
                         static_cast<int64_t>(hour) * 3600 + minute * 60 + second;
    const int64_t wallDay = floorDiv(wall, kDay);
    // Near a daylight-saving switch a wall time may not exist or exist twice;
    // there the system decides.
    if (!steadyOffsetAround(wallDay)) {
        return LocalDateTime::fromCalendar(year, month, day, hour, minute, second);
    }
    LocalDateTime t;
    civilFromDays(wallDay, t);
    const int64_t secondOfDay = wall - wallDay * kDay;
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay / 60 % 60);
    t.second = static_cast<int>(secondOfDay % 60);
    return t;
}

}  // namespace quavin
