/*
 * Converts between std::tm and LocalDateTime and writes dates as text. now and fromCalendar both
 * end in fromFields, which undoes std::tm's years-from-1900 and zero-based month. fromCalendar
 * first lets mktime normalise out-of-range fields, and formatIsoMillis is appendIsoMillis into a
 * fresh string.
 */
#include "localdatetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quavin {
namespace {

LocalDateTime fromFields(const std::tm& fields) {
    LocalDateTime t;
    t.year = fields.tm_year + 1900;
    t.month = fields.tm_mon + 1;
    t.day = fields.tm_mday;
    t.hour = fields.tm_hour;
    t.minute = fields.tm_min;
    t.second = fields.tm_sec;
    return t;
}

}  // namespace

LocalDateTime LocalDateTime::now() {
    const auto clock = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock);
    const auto sinceEpoch = clock.time_since_epoch();
    // Taken from the same clock value as seconds; % keeps the sign of a pre-epoch count, which is
    // why a negative remainder gets 1000000 added below.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() % 1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDateTime t = fromFields(local);
    const int sub = static_cast<int>(micros < 0 ? micros + 1000000 : micros);
    // Example: a fraction of 234567 µs gives millisecond 234 and microsecond 567.
    t.millisecond = sub / 1000;
    t.microsecond = sub % 1000;
    return t;
}

LocalDateTime LocalDateTime::fromCalendar(int year, int month, int day, int hour, int minute,
                                          int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // let the local rules decide, as a wall-clock date does
    // mktime rewrites fields in place to the normalised local time; its return value is not used.
    std::mktime(&fields);
    return fromFields(fields);
}

std::string LocalDateTime::formatDate() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::string LocalDateTime::formatIsoMillis() const {
    std::string text;
    appendIsoMillis(text);
    return text;
}

void LocalDateTime::appendIsoMillis(std::string& out) const {
    // The fixed-width path needs each field to fit its digit count; anything else goes through
    // snprintf, which widens a field rather than dropping digits.
    const bool usual = year >= 1000 && year <= 9999 && month >= 0 && month < 100 && day >= 0 &&
                       day < 100 && hour >= 0 && hour < 100 && minute >= 0 && minute < 100 &&
                       second >= 0 && second < 100 && millisecond >= 0 && millisecond < 1000;
    if (!usual) {
        char text[96];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day,
                      hour, minute, second, millisecond);
        out += text;
        return;
    }
    char text[23];
    // Writes value right to left into exactly digits places, zero-padded: put(5, 3, 2) writes "03"
    // at offsets 5 and 6.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, hour, 2);
    text[13] = ':';
    put(14, minute, 2);
    text[16] = ':';
    put(17, second, 2);
    text[19] = '.';
    put(20, millisecond, 3);
    // text has no terminator, so it is appended by its length of 23 bytes.
    out.append(text, sizeof text);
}

}  // namespace quavin
