/*
 * Checks `withExtension` and `asciiLower` from `asciitext.h`. The extension is appended unless the
 * path already ends with it, compared without regard to A–Z case. Any other bytes, such as UTF-8
 * letters, are left as they are.
 */
#include "asciitext.h"

#include <gtest/gtest.h>

#include <string>

namespace quavin {
namespace {

TEST(AsciiText, ExtensionsCompareWithoutCaseAndAreAddedOnce) {
    const struct {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"cave", ".dmp", "cave.dmp"},
        {"cave.DMP", ".dmp", "cave.DMP"},
        {"cave.dm", ".dmp", "cave.dm.dmp"},
        {"cave.xls", ".xlsx", "cave.xls.xlsx"},
        {"", ".svx", ".svx"},
        {"C\xC3\x89.SVX", ".svx", "C\xC3\x89.SVX"},
    };
    // Each path is streamed after a failure so that the failing case is named. "cave.dm" and
    // "cave.xls" only look like the extension and still get it appended.
    for (const auto& c : cases) {
        EXPECT_EQ(withExtension(c.path, c.extension), c.result) << c.path;
    }
    // Only A-Z fold: a UTF-8 name keeps its bytes.
    EXPECT_EQ(asciiLower("AbC-\xC3\x89"), "abc-\xC3\x89");
}

}  // namespace
}  // namespace quavin
