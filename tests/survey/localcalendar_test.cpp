#include "localcalendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "surveyprinters.h"

namespace quavin {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// The fast calendar must agree with mktime everywhere, above all on the days
// when the clocks change, where a wall time may be missing or doubled.
TEST(LocalCalendar, AgreesWithTheSystemCalendar) {
    const char* zones[] = {"UTC",
                           "Europe/Berlin",
                           "America/New_York",
                           "Australia/Lord_Howe",
                           "America/Santiago",
                           "Asia/Kathmandu"};
    const struct {
        int year, month, day;
    } switchDays[] = {{2024, 3, 31}, {2024, 10, 27}, {2024, 3, 10}, {2024, 11, 3},
                      {2024, 4, 7},  {2024, 10, 6},  {2024, 9, 8},  {2024, 4, 6}};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        const TimeZone tz(zone);
        LocalCalendar calendar;
        for (const auto& d : switchDays) {
            for (int hour = 0; hour <= 25; ++hour) {
                for (int minute : {0, 15, 30, 45, 59, 75}) {
                    ASSERT_EQ(calendar.dateOf(d.year, d.month, d.day, hour, minute, 0),
                              LocalDateTime::fromCalendar(d.year, d.month, d.day, hour, minute, 0))
                        << d.year << "-" << d.month << "-" << d.day << " " << hour << ":" << minute;
                }
            }
        }
        // Whatever bytes the instrument may send in the date fields.
        std::mt19937 engine(99);
        for (int i = 0; i < 3000; ++i) {
            const int year = 2016 + static_cast<int>(engine() % 10);
            const int month = static_cast<int>(engine() % 256);
            const int day = static_cast<int>(engine() % 256);
            const int hour = static_cast<int>(engine() % 256);
            const int minute = static_cast<int>(engine() % 256);
            ASSERT_EQ(calendar.dateOf(year, month, day, hour, minute, 0),
                      LocalDateTime::fromCalendar(year, month, day, hour, minute, 0))
                << year << "-" << month << "-" << day << " " << hour << ":" << minute;
        }
    }
}

}  // namespace
}  // namespace quavin
