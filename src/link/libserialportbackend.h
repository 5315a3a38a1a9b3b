// The production serial backend: each operation is one libserialport call, with
// the library's error rule applied (see serialbackend.h). Handles and
// configurations are released by their owners' destructors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serialbackend.h"

namespace quavin {

// Text that libserialport hands out (names, USB strings): UTF-8 when it is valid
// UTF-8, otherwise read as Latin-1 (and returned as UTF-8). Null has no value.
std::optional<std::string> textFromLibrary(const char* text);

class LibSerialPortBackend : public SerialBackend {
public:
    std::vector<std::string> listPorts() override;
    // Null when the lookup fails without a library error code.
    std::unique_ptr<SerialPort> portByName(const std::string& name) override;
};

}  // namespace quavin
