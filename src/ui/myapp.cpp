#include "myapp.h"

#include <QApplication>
#include <QLocale>

#include "myhomepage.h"
#include "theme.h"

namespace quavin {

void MyApp::apply(QApplication& app) {
    QApplication::setApplicationName(MyHomePage::title);
    QApplication::setApplicationVersion(QStringLiteral(QUAVIN_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    theme::apply(app);
}

}  // namespace quavin
