/*
 * Looks up each listed port in order and returns the first that reports the instrument's product,
 * skipping null lookups.
 */
#include "portsearch.h"

namespace quavin {

std::string findInstrumentPort(SerialBackend& backend) {
    for (const std::string& name : backend.listPorts()) {
        const auto port = backend.portByName(name);
        if (port == nullptr) continue;
        if (port->usbProduct() == kInstrumentProduct) return name;
    }
    return {};
}

}  // namespace quavin
