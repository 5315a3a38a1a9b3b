// quavin send [--port PATH] COMMAND...: the CLI tab without the window. Finds
// the instrument as the window does (or takes --port), runs each command
// through the same exchange and prints each answer on standard output.
#include <unistd.h>

#include <array>
#include <exception>
#include <iostream>
#include <optional>
#include <ostream>

#include "command.h"
#include "commandline.h"
#include "exchangeerror.h"
#include "instrumentsession.h"
#include "instrumentwords.h"
#include "linkproblem.h"
#include "serialerror.h"

namespace quavin::cli {
namespace {

struct Options {
    std::optional<std::string> port;
    std::vector<QString> commands;
};

constexpr std::array kOptions{OptionSpec{.name = "--port", .takesValue = true}};

Options parseOptions(const std::vector<std::string>& args) {
    const Arguments arguments = parseArguments(args, kOptions);
    Options options{arguments.value("--port"), {}};
    for (const std::string& arg : arguments.positionals) {
        const QString command = QString::fromStdString(arg).trimmed();
        if (command.isEmpty()) throw UsageError("empty COMMAND");
        options.commands.push_back(command);
    }
    if (options.commands.empty()) throw UsageError("missing COMMAND");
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
QCoro::Task<> sendAll(InstrumentSession& session, const Options& options, bool terminal,
                      std::ostream& out, std::optional<std::string>& failure) {
    co_await session.connect();
    if (!session.found().connected) {
        failure = unreachableText(session.found(), options.port);
        co_return;
    }
    // The clock line as the exchange logged it: "DateTime..." or "Error in DateTime".
    QString lastLine;
    const QMetaObject::Connection logging =
        QObject::connect(&session.client(), &InstrumentClient::logged,
                         [&lastLine](const QString& line) { lastLine = line; });
    for (const QString& command : options.commands) {
        Answer answer;
        try {
            answer = co_await session.client().exchange(command);
        } catch (const PortOpenError&) {
            failure = describeLinkStatus(session.found().status).toStdString();
        } catch (const SerialError& error) {
            failure = "the link failed: " + error.message();
        } catch (const std::exception& error) {
            failure = error.what();  // an incomplete answer: the line names the command, masked
        }
        if (failure) break;
        if (commandWord(command) == QLatin1String("syncdatetime")) {
            out << lastLine.toStdString();
        } else if (terminal && !isPrintableAnswer(answer.bytes)) {
            // 30 KB of survey memory would fill the terminal with noise.
            out << binaryAnswerText(command.toStdString(), answer.bytes.size());
        } else {
            out << withoutPassword(answer.bytes, hiddenPassword(command));
        }
        out.flush();
    }
    QObject::disconnect(logging);
}

}  // namespace

std::string sendUsage() {
    return "usage: quavin send [--port PATH] COMMAND...\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH), sends each COMMAND (one argument each, e.g. \"eepromread 32\") as the\n"
           "CLI tab does and prints each answer on standard output. An answer that is\n"
           "not text (the survey memory of \"getdata\") is written as it came when the\n"
           "output is piped or redirected; on a terminal one line says how many bytes\n"
           "arrived instead. Stops with exit code 1 and one error line when the link\n"
           "fails or an answer is incomplete.\n";
}

int runSend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = parseOptions(args);
    InstrumentSession session(options.port);
    std::optional<std::string> failure;
    const bool terminal = &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    session.runToCompletion(sendAll(session, options, terminal, out, failure));
    if (session.interrupted()) failure = "cancelled";
    if (failure) {
        err << "quavin send: " << *failure << '\n';
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
