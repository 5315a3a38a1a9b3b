// A message for the user about a file operation (open, save, export): what was
// written and where, or why not; a warning when it was done but not whole
// (a download that ends inside a section, a file that holds no sections). The window shows the
// latest one in its message bar; the CLI log keeps its own line.
#pragma once

#include <QString>

namespace quavin {

struct UserMessage {
    enum class Kind { Success, Error, Info, Warning };
    Kind kind = Kind::Info;
    QString text;
    // Counts up with every message, so the window can tell a repeated text
    // from the one it already shows.
    quint64 serial = 0;
};

}  // namespace quavin
