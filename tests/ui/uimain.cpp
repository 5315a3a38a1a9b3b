// gtest main for window tests: one QApplication (offscreen under ctest) with
// the application's theme, so widgets look and measure as in the product.
#include <gtest/gtest.h>

#include <QApplication>

#include "theme.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quavin::theme::apply(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
