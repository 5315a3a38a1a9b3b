// Why the instrument is not connected, as the instrument client reports it, for the window's
// status area and not-detected page and for the quavin tool's error line.
#pragma once

#include <QString>

namespace quavin {

enum class LinkProblem {
    None,              // connected, or nothing tried yet
    NotFound,          // no port carries the instrument's product string
    PermissionDenied,  // the port exists but this user may not open it
    PortBusy,          // another program holds the port
    Lost,              // it was connected and the port went away (cable, replug)
    Other,             // any other failure: the library's own text is in the detail
};

struct LinkStatus {
    LinkProblem problem = LinkProblem::None;
    QString detail;  // the serial library's text, when there is one
};

// One or two sentences in a caver's words: what is wrong and what to do.
QString describeLinkStatus(const LinkStatus& status);

}  // namespace quavin
