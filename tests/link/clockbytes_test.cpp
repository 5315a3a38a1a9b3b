/*
 * Checks that the five clock bytes are year modulo 100, month, day, hour and minute, and that the
 * clock text shows microseconds after the milliseconds only when they are nonzero.
 */
#include "clockbytes.h"

#include <gtest/gtest.h>

namespace quavin {
namespace {

TEST(ClockBytes, YearIsTakenModuloOneHundred) {
    LocalDateTime t{2025, 3, 7, 9, 5, 2, 41, 117};
    EXPECT_EQ(clockBytes(t), (std::array<uint8_t, 5>{25, 3, 7, 9, 5}));
    t.year = 2100;
    // 2100 modulo 100 leaves 0.
    EXPECT_EQ(clockBytes(t)[0], 0);
}

TEST(ClockText, ShowsMicrosecondsOnlyWhenThereAreAny) {
    EXPECT_EQ(clockText({2025, 3, 7, 9, 5, 2, 41, 117}),
              QStringLiteral("2025-03-07 09:05:02.041117"));
    EXPECT_EQ(clockText({2025, 3, 7, 9, 5, 2, 41, 0}), QStringLiteral("2025-03-07 09:05:02.041"));
}

}  // namespace
}  // namespace quavin
