// A serial backend for "--port PATH": the search sees exactly one port, PATH,
// reported as the instrument whatever USB product string its adapter gives.
// Every other operation is the wrapped backend's, except for a terminal device
// that the wrapped backend cannot describe (a pseudo-terminal): that one is
// served by the terminal port (terminalport.h), with the same contract.
#pragma once

#include <memory>
#include <string>

#include "portsearch.h"
#include "serialbackend.h"

namespace quavin {

class PortOverrideBackend : public SerialBackend {
public:
    PortOverrideBackend(SerialBackend& inner, std::string path);
    std::vector<std::string> listPorts() override;
    std::unique_ptr<SerialPort> portByName(const std::string& name) override;

private:
    SerialBackend& inner_;
    std::string path_;
};

}  // namespace quavin
