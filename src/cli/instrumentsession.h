// The window's state without the window, for the commands that talk to the
// instrument: it finds the instrument as the window does, or uses the one
// serial port given (whatever its adapter reports), and never asks where to
// save. SIGINT and SIGTERM while it lives cancel the running exchange (the
// port is closed, nothing of it kept) and refuse the rest, so the command
// ends at once instead of being killed mid-exchange.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>

#include "libserialportbackend.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "portoverridebackend.h"

namespace quavin::cli {

class InstrumentSession {
public:
    // port: the serial port to use instead of searching for the instrument.
    explicit InstrumentSession(const std::optional<std::string>& port);
    ~InstrumentSession();
    InstrumentSession(const InstrumentSession&) = delete;
    InstrumentSession& operator=(const InstrumentSession&) = delete;

    MyHomePageState& state() { return state_; }

    // Runs task on this session's event loop until it finishes (timers the
    // caller started fire meanwhile); rethrows what the task threw.
    void runToCompletion(QCoro::Task<> task);

    // True once SIGINT or SIGTERM arrived.
    bool interrupted() const { return interrupted_; }

private:
    int argc_ = 1;
    char name_[7] = "quavin";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
    LibSerialPortBackend serial_;
    std::optional<PortOverrideBackend> onePort_;
    NoSaveDialog dialog_;
    MyHomePageState state_;
    std::unique_ptr<QSocketNotifier> signals_;
    bool interrupted_ = false;
};

}  // namespace quavin::cli
