// A local calendar date and time, as the instrument and the workbook use it.
// Values out of range carry into the next larger unit the way the local
// calendar does (month 13 is January of the next year, day 0 the last day of
// the month before, hour 24 the next day).
#pragma once

#include <compare>
#include <string>

namespace quavin {

struct LocalDateTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int millisecond = 0;
    int microsecond = 0;

    // The computer's local clock, read once.
    static LocalDateTime now();
    // Builds a normalised local date and time from possibly out-of-range fields.
    static LocalDateTime fromCalendar(int year, int month, int day, int hour, int minute,
                                      int second);

    // "yyyy-MM-dd": the year in at least four digits.
    std::string formatDate() const;
    // "yyyy-MM-ddTHH:mm:ss.SSS", local time without a zone mark.
    std::string formatIsoMillis() const;
    // The same text appended to out (a CSV row per shot needs no string of its own).
    void appendIsoMillis(std::string& out) const;

    auto operator<=>(const LocalDateTime&) const = default;
};

}  // namespace quavin
