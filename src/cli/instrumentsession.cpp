#include "instrumentsession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <csignal>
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

// The signal handler only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void setStopHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

InstrumentSession::InstrumentSession(const std::optional<std::string>& port)
    : app_(argc_, argv_), client_(chosenBackend(serial_, onePort_, port)), settings_(client_) {
    QObject::connect(&client_, &InstrumentClient::portFailed, [this](const LinkStatus& why) {
        found_.connected = false;
        found_.status = why;
    });
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    signals_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signals_.get(), &QSocketNotifier::activated, [this] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        interrupted_ = true;
        client_.shutDown();
    });
    setStopHandlers(&onStopSignal);
}

InstrumentSession::~InstrumentSession() {
    if (!signals_) return;
    setStopHandlers(SIG_DFL);
    signals_.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

QCoro::Task<> InstrumentSession::connect() {
    const std::optional<InstrumentFound> found = co_await client_.findInstrument();
    if (!found) co_return;  // stopped by a signal
    found_ = *found;
    if (!found_.connected) co_return;
    try {
        co_await settings_.readName();
        co_await settings_.readTimeOn();
        co_await settings_.readTimeSurvey();
    } catch (const std::exception&) {
        // An identity read that fails does not stop the command; a closed port does, later.
    }
}

void InstrumentSession::runToCompletion(QCoro::Task<> task) {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr thrown;
    auto running = awaitThenQuit(std::move(task), finished, thrown, loop);
    if (!finished) loop.exec();
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quavin::cli
