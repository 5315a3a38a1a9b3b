// quavin download: the window's download without the window. Finds the
// instrument as the window does (or takes --port), runs "getdata", writes the
// raw DMP first, so that a download is never lost to a later failure, then the
// requested exports.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <ostream>

#include "command.h"
#include "exchangeerror.h"
#include "libserialportbackend.h"
#include "linkproblem.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "portoverridebackend.h"
#include "portsearch.h"
#include "serialerror.h"
#include "surveyfiles.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

std::string downloadUsage() {
    return "usage: quavin download [--port PATH] [--dmp OUT] [" + outputOptionsUsage() +
           "]...\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH, whatever its adapter reports), downloads its survey memory with\n"
           "\"getdata\" and writes at least one of:\n"
           "  --dmp   the raw download as a DMP file, written before anything else\n"
           "  --xlsx, --svx, --th, --dat, --csv   the decoded sections, as quavin export\n"
           "A progress line shows on standard error while bytes arrive.\n";
}

struct Options {
    std::optional<std::string> port;
    std::optional<std::string> dmp;
    std::vector<OutputRequest> outputs;
};

std::optional<Options> parseArgs(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i + 1 == args.size() || args[i + 1].empty()) return std::nullopt;
        const std::string& value = args[++i];
        if (const auto format = outputFormatOf(arg)) {
            options.outputs.push_back({*format, value});
        } else if (arg == "--port" && !options.port) {
            options.port = value;
        } else if (arg == "--dmp" && !options.dmp) {
            options.dmp = value;
        } else {
            return std::nullopt;
        }
    }
    if (!options.dmp && options.outputs.empty()) return std::nullopt;
    return options;
}

// Why a download failed, for the error line; nothing when it succeeded.
QCoro::Task<> downloadInto(MyHomePageState& state, const std::optional<std::string>& port,
                           std::optional<std::string>& failure) {
    try {
        co_await state.initQuavinPort();
    } catch (const std::exception&) {
        // An identity read that fails does not stop a download; a closed port does, below.
    }
    if (state.portAddress.isEmpty() || !state.connected) {
        const std::string why = describeLinkStatus(state.linkStatus).toStdString();
        if (port) {
            failure = "cannot use the port " + *port + ": " + why;
        } else if (state.portAddress.isEmpty()) {
            failure = "no instrument found: no serial port reports \"" +
                      std::string(kInstrumentProduct) + "\"; try --port PATH. " + why;
        } else {
            failure = "cannot open " + state.portAddress.toStdString() + ": " + why;
        }
        co_return;
    }
    try {
        co_await state.executeCLIAsync(QStringLiteral("getdata"));
    } catch (const PortOpenError&) {
        failure = "cannot open " + state.portAddress.toStdString() + ": " +
                  describeLinkStatus(state.linkStatus).toStdString();
    } catch (const SerialError& error) {
        failure = "the download was cut: " + error.message();
    } catch (const IncompleteAnswerError& error) {
        failure = std::string(error.what()) + "; nothing was saved";
    } catch (const std::exception& error) {
        failure = error.what();
    }
}

QCoro::Task<> downloadThenQuit(MyHomePageState& state, const std::optional<std::string>& port,
                               std::optional<std::string>& failure, bool& finished,
                               QEventLoop& loop) {
    co_await downloadInto(state, port, failure);
    finished = true;
    loop.quit();
}

// Runs the download on a Qt event loop, with a progress line every 200 ms.
std::optional<std::string> runDownload(MyHomePageState& state,
                                       const std::optional<std::string>& port, std::ostream& err) {
    QEventLoop loop;
    bool finished = false;
    std::optional<std::string> failure;
    bool shown = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!state.busy) return;
        err << "\rreceived " << state.transferBuffer.size() << " bytes" << std::flush;
        shown = true;
    });
    progress.start(200);
    auto task = downloadThenQuit(state, port, failure, finished, loop);
    if (!finished) loop.exec();
    progress.stop();
    if (shown || !failure) err << "\rreceived " << state.transferBuffer.size() << " bytes\n";
    return failure;
}

}  // namespace

int runDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << downloadUsage();
            return kOk;
        }
    }
    const std::optional<Options> options = parseArgs(args);
    if (!options) {
        err << downloadUsage();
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

    if (const auto failure = runDownload(state, options->port, err)) {
        err << "quavin download: " << *failure << '\n';
        return kFailure;
    }
    try {
        if (options->dmp) out << "wrote " << writeDmp(state.transferBuffer, *options->dmp) << '\n';
        const int year = LocalDateTime::now().year;
        SectionList list;
        const DecodeSummary summary =
            decodeTransferBuffer(state.transferBuffer, year, [&list](Section&& section, bool kept) {
                if (kept) list.sections.push_back(std::move(section));
            });
        const std::string stop = decodeStopLine(state.transferBuffer, year, summary);
        if (!stop.empty() && !options->outputs.empty()) err << "quavin download: " << stop << '\n';
        for (const OutputRequest& request : options->outputs) {
            out << "wrote " << list.sections.size()
                << (list.sections.size() == 1 ? " section to " : " sections to ")
                << writeOutput(list, request) << '\n';
        }
    } catch (const SurveyFileError& error) {
        err << error.what() << '\n';
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
