// The one exception of the serial-port boundary: what a tested libserialport
// call raises when it fails with a non-zero library error code.
#pragma once

#include <stdexcept>
#include <string>

namespace quavin {

class SerialError : public std::runtime_error {
public:
    SerialError(int code, std::string message)
        : std::runtime_error(message), code_(code), message_(std::move(message)) {}

    // sp_last_error_code() at the moment of failure (an errno value on Linux).
    int code() const { return code_; }
    // sp_last_error_message() at the moment of failure.
    const std::string& message() const { return message_; }

private:
    int code_;
    std::string message_;
};

}  // namespace quavin
