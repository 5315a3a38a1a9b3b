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

// The silence limit ended the answer before its end marker arrived: the
// exchange has logged that it is incomplete and how many bytes came. What
// arrived stays in the transfer buffer (Read Data still lists every complete
// section), but nothing is saved or parsed from it as if it were whole.
class IncompleteAnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exchange was cancelled (the Cancel button, Esc, closing the window,
// stopping the tool): its port is closed, the log says "cancelled", and
// nothing that arrived is kept.
class ExchangeCancelledError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer that is not valid UTF-8 or does not parse as the expected kind:
// the field keeps its value and nothing more is shown.
class AnswerParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quavin
