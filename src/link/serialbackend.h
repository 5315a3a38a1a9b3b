// The serial-port operations the instrument link is built from, one method per
// libserialport call it uses. LibSerialPortBackend is the production backend;
// the simulated instrument provides an in-process one for tests and the demo.
//
// Error rule: an operation marked "Raises SerialError" throws it when it fails
// while the library reports a non-zero error code; when the code is zero the
// negative result is returned as it is. Operations not so marked never throw.
// All calls are made on the one UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serialerror.h"

namespace quavin {

// A port configuration read from a port; destroying it releases it (sp_free_config).
class SerialConfig {
public:
    virtual ~SerialConfig() = default;
    // sp_set_config_flowcontrol(SP_FLOWCONTROL_NONE). Raises SerialError.
    virtual void setFlowControlNone() = 0;
};

// One port handle, obtained by name; not necessarily open. Destroying it closes
// the port if open and releases the handle (sp_free_port).
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual std::string name() const = 0;
    // USB product / serial strings; nothing for a port that is not a USB device.
    virtual std::optional<std::string> usbProduct() = 0;
    virtual std::optional<std::string> usbSerial() = 0;

    // sp_open(SP_MODE_READ_WRITE): true when it returned 0. Never throws; why
    // the last open failed is kept for openFailure().
    virtual bool open() = 0;
    // The library's error code (an errno value: EACCES, EBUSY, ENOENT...) and
    // text for the last failed open; code 0 when it gave none.
    virtual SerialError openFailure() const {
        return SerialError(0, "the port could not be opened");
    }
    // sp_flush(SP_BUF_BOTH); the result is ignored.
    virtual void flush() = 0;
    // sp_new_config + sp_get_config. Raises SerialError.
    virtual std::unique_ptr<SerialConfig> readConfig() = 0;
    // sp_set_config. Raises SerialError.
    virtual void applyConfig(SerialConfig& config) = 0;
    // sp_close; the result is ignored. Never throws.
    virtual void close() = 0;
    // sp_input_waiting: bytes waiting. Raises SerialError: a negative result with a non-zero
    // library error code (the device is gone, e.g. EIO after the cable was
    // pulled) throws SerialError, so a cut download is not taken for silence.
    virtual int inputWaiting() = 0;
    // sp_blocking_write: bytes written within timeoutMs. Raises SerialError.
    virtual int blockingWrite(std::span<const uint8_t> bytes, unsigned timeoutMs) = 0;
    // sp_nonblocking_write: bytes accepted. Raises SerialError.
    virtual int nonblockingWrite(std::span<const uint8_t> bytes) = 0;
    // sp_blocking_read into `into`: bytes read within timeoutMs. Raises SerialError.
    virtual int blockingRead(std::span<uint8_t> into, unsigned timeoutMs) = 0;
    // sp_get_port_handle: a descriptor that becomes readable when bytes
    // arrive, so a collection can wake at once; -1 when the port is not open
    // or has none (the collection then waits on a timer). Never throws.
    virtual int readableHandle() { return -1; }
};

class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // sp_list_ports + sp_get_port_name: port names in the library's order. Raises SerialError;
    // a failed listing that raises no error gives an empty list.
    virtual std::vector<std::string> listPorts() = 0;
    // sp_get_port_by_name. Raises SerialError.
    virtual std::unique_ptr<SerialPort> portByName(const std::string& name) = 0;
};

}  // namespace quavin
