/*
 * Builds the sentences quavin send and quavin download show about the instrument. It words why the
 * instrument cannot be reached, choosing the case by whether a port was given and what the search
 * found. It tests whether an answer's bytes are printable UTF-8 text, and words the line shown
 * instead of an answer that is not.
 */
#include "instrumentwords.h"

#include "linkproblem.h"
#include "utf8text.h"

namespace quavin::cli {

std::string unreachableText(const InstrumentFound& found, const std::optional<std::string>& port) {
    const std::string why = describeLinkStatus(found.status).toStdString();
    if (port) return "cannot use the port " + *port + ": " + why;
    // An empty address counts as not found too, so the advice about power and cable wins over the
    // link status here.
    if (found.address.isEmpty() || found.status.problem == LinkProblem::NotFound) {
        return "no Quavin found: check that it is switched on and that its USB cable is "
               "plugged in. Connected through an adapter that names itself otherwise? "
               "Give its port with --port PATH.";
    }
    return "cannot open the Quavin's port " + found.address.toStdString() + ": " + why;
}

bool isPrintableAnswer(const std::vector<uint8_t>& answer) {
    for (const uint8_t byte : answer) {
        if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) {
            return false;
        }
    }
    return isUtf8(std::span<const uint8_t>(answer));
}

std::string binaryAnswerText(const std::string& command, std::size_t bytes) {
    return command + ": " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
           " arrived, not text, so they are not shown here. quavin download --dmp FILE saves "
           "the survey memory; piped or redirected, this command writes the bytes as they came.\n";
}

}  // namespace quavin::cli
