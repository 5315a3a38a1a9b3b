#include "instrumentsession.h"

#include <QEventLoop>
#include <exception>
#include <utility>

namespace quavin::cli {
namespace {

SerialBackend& chosenBackend(LibSerialPortBackend& serial,
                             std::optional<PortOverrideBackend>& onePort,
                             const std::optional<std::string>& port) {
    if (!port) return serial;
    return onePort.emplace(serial, *port);
}

// Awaits task and then ends the loop, also when the task throws: a failure
// must end the command, never leave it waiting.
QCoro::Task<> awaitThenQuit(QCoro::Task<> task, bool& finished, std::exception_ptr& thrown,
                            QEventLoop& loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        thrown = std::current_exception();
    }
    finished = true;
    loop.quit();
}

}  // namespace

InstrumentSession::InstrumentSession(const std::optional<std::string>& port)
    : app_(argc_, argv_), state_(chosenBackend(serial_, onePort_, port), dialog_) {}

void InstrumentSession::runToCompletion(QCoro::Task<> task) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr thrown;
    auto running = awaitThenQuit(std::move(task), finished, thrown, loop);
    if (!finished) loop.exec();
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quavin::cli
