// A serial port on a terminal device that libserialport cannot describe (a
// pseudo-terminal such as the simulated instrument's /dev/pts/N): the same
// SerialPort contract over plain POSIX calls. Opened raw, without flow
// control, held exclusively (a second open fails with EBUSY, as a serial port
// held by another program does), and every failure raises SerialError with
// the errno value and its text, as libserialport reports them.
#pragma once

#include <memory>
#include <string>

#include "serialbackend.h"

namespace quavin {

// True when `path` names a character device (a terminal is one; whether it
// really is a terminal is checked when it is opened).
bool isCharacterDevice(const std::string& path);

// A port for `path`; nothing is opened until open().
std::unique_ptr<SerialPort> makeTerminalPort(std::string path);

}  // namespace quavin
