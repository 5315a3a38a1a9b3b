// quavin send [--port PATH] COMMAND...: the CLI tab without the window. Finds
// the instrument as the window does (or takes --port), runs each command
// through the same exchange and prints each answer on standard output.
#include <QCoreApplication>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <ostream>

#include "command.h"
#include "commandline.h"
#include "exchangeerror.h"
#include "libserialportbackend.h"
#include "linkproblem.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "portoverridebackend.h"
#include "serialerror.h"

namespace quavin::cli {
namespace {

constexpr const char* kSendUsage =
    "usage: quavin send [--port PATH] COMMAND...\n"
    "\n"
    "Finds the instrument by its USB product string (or uses the serial port\n"
    "PATH), sends each COMMAND (one argument each, e.g. \"eepromread 32\") as the\n"
    "CLI tab does and prints each answer on standard output. Stops with exit\n"
    "code 1 and one error line when the link fails or an answer is incomplete.\n";

struct Options {
    std::optional<std::string> port;
    std::vector<QString> commands;
};

std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    std::size_t i = 0;
    if (i < args.size() && args[i] == "--port") {
        if (i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
        options.port = args[i + 1];
        i += 2;
    }
    for (; i < args.size(); ++i) {
        const QString command = QString::fromStdString(args[i]).trimmed();
        if (command.isEmpty()) return std::nullopt;
        options.commands.push_back(command);
    }
    if (options.commands.empty()) return std::nullopt;
    return options;
}

// The answer's bytes as printed: an instrument that repeats a command in its
// answer ("Unknown command: ...") must not print a WiFi password either.
std::string withoutPassword(const std::vector<uint8_t>& answer, const QString& password) {
    std::string text(answer.begin(), answer.end());
    if (password.isEmpty()) return text;
    const std::string secret = password.toStdString();
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "********");
    }
    return text;
}

// What one exchange printed; the failure, if any, ends the run.
QCoro::Task<> sendAll(MyHomePageState& state, const Options& options, std::ostream& out,
                      std::optional<std::string>& failure) {
    try {
        co_await state.initQuavinPort();
    } catch (const std::exception&) {
        // An identity read that fails does not stop the commands; a closed port does.
    }
    if (!state.connected) {
        failure = describeLinkStatus(state.linkStatus).toStdString();
        co_return;
    }
    for (const QString& command : options.commands) {
        try {
            co_await state.executeCLIAsync(command);
        } catch (const PortOpenError&) {
            failure = describeLinkStatus(state.linkStatus).toStdString();
        } catch (const SerialError& error) {
            failure = "the link failed: " + error.message();
        } catch (const std::exception& error) {
            failure = error.what();  // an incomplete answer: the line names the command, masked
        }
        if (failure) co_return;
        if (commandWord(command) == QLatin1String("syncdatetime")) {
            out << state.cliLog.last().toStdString();
        } else {
            out << withoutPassword(state.transferBuffer, hiddenPassword(command));
        }
        out.flush();
    }
}

QCoro::Task<> sendThenQuit(MyHomePageState& state, const Options& options, std::ostream& out,
                           std::optional<std::string>& failure, bool& finished, QEventLoop& loop) {
    co_await sendAll(state, options, out, failure);
    finished = true;
    loop.quit();
}

}  // namespace

int runSend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << kSendUsage;
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << kSendUsage;
        return kUsage;
    }
    int argc = 1;
    char name[] = "quavin";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    LibSerialPortBackend serial;
    std::optional<PortOverrideBackend> onePort;
    if (options->port) onePort.emplace(serial, *options->port);
    SerialBackend& backend = onePort ? static_cast<SerialBackend&>(*onePort) : serial;
    NoSaveDialog dialog;
    MyHomePageState state(backend, dialog);

    QEventLoop loop;
    bool finished = false;
    std::optional<std::string> failure;
    auto task = sendThenQuit(state, *options, out, failure, finished, loop);
    if (!finished) loop.exec();
    if (failure) {
        err << "quavin send: " << *failure << '\n';
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
