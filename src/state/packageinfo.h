// The application's package information; only the version is shown (title bar).
#pragma once

#include <QString>

namespace quavin {

struct PackageInfo {
    QString appName = QStringLiteral("Unknown");
    QString packageName = QStringLiteral("Unknown");
    QString version = QStringLiteral("Unknown");
    QString buildNumber = QStringLiteral("Unknown");
    QString buildSignature = QStringLiteral("Unknown");
    QString installerStore = QStringLiteral("Unknown");
};

}  // namespace quavin
