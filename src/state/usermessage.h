// A message for the user about what they just did (open, save, export, a
// correction or a cave edit): what was done and where, or why not; a warning
// when it was done but not whole (a download that ends inside a section, a
// file that holds no sections). It belongs to the place the caver acted in,
// and shows there only; the CLI log keeps its own line. A message lasts until
// the caver's next action (replaced by that action's message, or cleared),
// and the window lets one that is not an error fade after a few seconds.
#pragma once

#include <QString>

namespace quavin {

struct UserMessage {
    enum class Kind { Success, Error, Info, Warning };
    // Where the caver acted: the Data tab (and the pages that share its
    // messages: Settings, the section page, the start page), the Library
    // tab, the Caves tab or the cave page.
    enum class Place { Data, Library, Caves, Cave };
    Kind kind = Kind::Info;
    QString text;
    // Counts up with every message, so the window can tell a repeated text
    // from the one it already shows.
    quint64 serial = 0;
    Place place = Place::Data;
};

}  // namespace quavin
