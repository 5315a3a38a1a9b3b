// The application root: what the whole application shares before any window
// exists: its title, the blue material theme and en_US as the only locale.
// It holds no data.
#pragma once

class QApplication;

namespace quavin {

class MyApp {
public:
    static void apply(QApplication& app);
};

}  // namespace quavin
