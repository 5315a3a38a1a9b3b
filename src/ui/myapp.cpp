/*
 * Gives the QApplication the home page's title as its name, the built-in version string, en_US as
 * the default locale, and the theme.
 */
#include "myapp.h"

#include <QApplication>
#include <QLocale>

#include "myhomepage.h"
#include "quavinversion.h"
#include "theme.h"

namespace quavin {

void MyApp::apply(QApplication& app) {
    QApplication::setApplicationName(MyHomePage::title);
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    theme::apply(app);
}

}  // namespace quavin
