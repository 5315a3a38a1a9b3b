// The instrument client and its settings for the commands that talk to the
// instrument, without the window's state: it finds the instrument as the
// window does (the same client), or uses the one serial port given (whatever
// its adapter reports). SIGINT and SIGTERM while it lives cancel the running
// exchange (the port is closed, nothing of it kept) and refuse the rest, so
// the command ends at once instead of being killed mid-exchange.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <string>

#include "instrumentclient.h"
#include "instrumentsettings.h"
#include "libserialportbackend.h"
#include "linkproblem.h"
#include "portoverridebackend.h"

namespace quavin::cli {

class InstrumentSession {
public:
    // port: the serial port to use instead of searching for the instrument.
    explicit InstrumentSession(const std::optional<std::string>& port);
    ~InstrumentSession();
    InstrumentSession(const InstrumentSession&) = delete;
    InstrumentSession& operator=(const InstrumentSession&) = delete;

    InstrumentClient& client() { return client_; }
    // The values read through the client: identity and settings.
    InstrumentSettings& settings() { return settings_; }

    // Finds the instrument and reads its identity as the window does; an
    // identity read that fails stops the reads but not the command. Never throws.
    QCoro::Task<> connect();
    // What the search found; the port's address stays, its status follows
    // the exchanges (a port that would not open says why).
    const InstrumentFound& found() const { return found_; }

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
    InstrumentClient client_;
    InstrumentSettings settings_;
    InstrumentFound found_;
    std::unique_ptr<QSocketNotifier> signals_;
    bool interrupted_ = false;
};

}  // namespace quavin::cli
