/*
 * Resolves the library file from the --library option, then the QUAVIN_LIBRARY variable, then the
 * window's per-user data folder, and creates the folder only in that default case.
 */
#include "librarylocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quavin {

LibraryLocation chooseLibraryLocation(const std::optional<QString>& option) {
    // An empty --library value falls through to the variable.
    if (option && !option->isEmpty()) return {*option, false};
    const QString variable = qEnvironmentVariable("QUAVIN_LIBRARY");
    if (!variable.isEmpty()) return {variable, false};
    // The tool runs under another application name; the folder is the window's.
    const QString running = QCoreApplication::applicationName();
    // The application name is switched only for the lookup and restored right after.
    QCoreApplication::setApplicationName(kLibraryApplicationName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(running);
    return {folder + QStringLiteral("/library.sqlite"), true};
}

bool prepareLibraryFolder(const LibraryLocation& location) {
    // A path the user gave returns true without making any folder.
    if (!location.isDefault) return true;
    // mkpath also returns true when the folder already exists.
    return QDir().mkpath(QFileInfo(location.path).absolutePath());
}

}  // namespace quavin
