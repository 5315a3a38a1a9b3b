/*
 * Builds the five raw clock bytes sent after "syncdatetime" and the timestamp text logged for that
 * same moment.
 */
#include "clockbytes.h"

namespace quavin {

std::array<uint8_t, 5> clockBytes(const LocalDateTime& now) {
    // Year 2025 becomes byte 25; each field is cast to one byte.
    return {static_cast<uint8_t>(now.year % 100), static_cast<uint8_t>(now.month),
            static_cast<uint8_t>(now.day), static_cast<uint8_t>(now.hour),
            static_cast<uint8_t>(now.minute)};
}

QString clockText(const LocalDateTime& now) {
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month,
                                     now.day, now.hour, now.minute, now.second, now.millisecond);
    // Milliseconds 41 and microseconds 117 give ".041117"; zero microseconds leave ".041".
    if (now.microsecond != 0) text += QString::asprintf("%03d", now.microsecond);
    return text;
}

}  // namespace quavin
