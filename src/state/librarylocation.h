// Where the survey library lives: --library PATH, else the QUAVIN_LIBRARY
// variable, else library.sqlite in the window's per-user data folder. Both
// programs resolve it here, so the window and the quavin tool share one file.
#pragma once

#include <QString>
#include <optional>

namespace quavin {

// The window's application name, which names its data folder
// (QStandardPaths::AppDataLocation); the tool uses the same folder.
inline const QString kLibraryApplicationName = QStringLiteral("QUavin Link");

struct LibraryLocation {
    QString path;
    bool isDefault = false;  // the per-user folder: created when missing
};

// option: the --library value, if given.
LibraryLocation chooseLibraryLocation(const std::optional<QString>& option);

// Creates the per-user folder of a default location; a location given by the
// user is taken as it is (a folder that is not there is the user's typo).
// Returns false when the folder cannot be made.
bool prepareLibraryFolder(const LibraryLocation& location);

}  // namespace quavin
