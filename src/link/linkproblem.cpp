/*
 * Turns a LinkStatus into the sentence shown for its problem. None gives empty text, each known
 * failure gets a fixed piece of advice, and Other gets a fixed lead-in followed by the library's
 * detail text.
 */
#include "linkproblem.h"

namespace quavin {

QString describeLinkStatus(const LinkStatus& status) {
    switch (status.problem) {
        case LinkProblem::None:
            return {};
        case LinkProblem::NotFound:
            return QStringLiteral(
                "No Quavin found. Check the USB cable; the instrument must be switched on.");
        case LinkProblem::PermissionDenied:
            return QStringLiteral(
                "The Quavin was found, but this user may not open its port. Install the Quavin "
                "Link package "
                "(its udev rule grants access), or add yourself to the dialout group and log in "
                "again.");
        case LinkProblem::PortBusy:
            return QStringLiteral(
                "The Quavin's port is in use by another program. Close that program.");
        case LinkProblem::Lost:
            return QStringLiteral("The connection to the Quavin was lost. Check the USB cable.");
        case LinkProblem::Other:
            return QStringLiteral("The Quavin's port could not be opened: ") + status.detail;
    }
    // Reached only for a value outside the enumerators, which then gets empty text, as None does.
    return {};
}

}  // namespace quavin
