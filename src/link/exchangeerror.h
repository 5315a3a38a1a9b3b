// Why an instrument operation ended early, besides SerialError. Both are
// thrown after the exchange has said what the user must see in the CLI log.
#pragma once

#include <stdexcept>

namespace quavin {

// The port could not be opened: "Error Opening Port" is logged and the window
// falls back to its not-detected layout; operations waiting for it stop.
class PortOpenError : public std::runtime_error {
public:
    PortOpenError() : std::runtime_error("Error Opening Port") {}
};

// An answer that is not valid UTF-8 or does not parse as the expected kind:
// the field keeps its value and nothing more is shown.
class AnswerParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quavin
