// quavin download: the window's download without the window. Finds the
// instrument as the window does (or takes --port), runs "getdata", writes the
// raw DMP first, so that a download is never lost to a later failure, then the
// requested exports.
#include <QTimer>
#include <array>
#include <exception>
#include <optional>
#include <ostream>

#include "command.h"
#include "exchangeerror.h"
#include "instrumentsession.h"
#include "librarykeeper.h"
#include "librarylocation.h"
#include "linkproblem.h"
#include "portsearch.h"
#include "serialerror.h"
#include "surveyfiles.h"
#include "transferdecoder.h"

namespace quavin::cli {
namespace {

struct Options {
    std::optional<std::string> port;
    std::optional<std::string> dmp;
    std::vector<OutputRequest> outputs;
    std::optional<std::string> library;
    bool noLibrary = false;
};

// The options besides the outputs, which may each be given more than once.
constexpr std::array kOptions{
    OptionSpec{.name = "--port", .takesValue = true},
    OptionSpec{.name = "--dmp", .takesValue = true},
    OptionSpec{.name = "--library", .takesValue = true},
    OptionSpec{.name = "--no-library"},
};

Options parseOptions(const std::vector<std::string>& args) {
    std::vector<OptionSpec> specs(kOptions.begin(), kOptions.end());
    for (const std::string_view option : outputOptions()) {
        specs.push_back({.name = option, .takesValue = true, .repeatable = true});
    }
    const Arguments arguments = parseArguments(args, specs);
    if (!arguments.positionals.empty()) {
        throw UsageError("unexpected argument " + arguments.positionals.front());
    }
    Options options{arguments.value("--port"),
                    arguments.value("--dmp"),
                    {},
                    arguments.value("--library"),
                    arguments.has("--no-library")};
    if (options.library && options.noLibrary) {
        throw UsageError("--library and --no-library together");
    }
    for (const auto& [option, value] : arguments.options) {
        if (const auto format = outputFormatOf(option)) options.outputs.push_back({*format, value});
    }
    if (!options.dmp && options.outputs.empty() && options.noLibrary) {
        throw UsageError("missing an output (--dmp OUT | " + outputOptionsUsage() +
                         "), or drop --no-library");
    }
    return options;
}

// Why a download failed, for the error line; nothing when it succeeded.
QCoro::Task<> downloadInto(MyHomePageState& state, const std::optional<std::string>& port,
                           std::optional<std::string>& failure, bool& cut) {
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
        cut = true;
    } catch (const IncompleteAnswerError& error) {
        failure = std::string(error.what()) + "; nothing was saved";
        cut = true;
    } catch (const std::exception& error) {
        failure = error.what();
    }
}

// Runs the download on a Qt event loop, with a progress line every 200 ms.
std::optional<std::string> download(InstrumentSession& session,
                                    const std::optional<std::string>& port, std::ostream& err,
                                    bool& cut) {
    MyHomePageState& state = session.state();
    std::optional<std::string> failure;
    bool shown = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!state.busy) return;
        err << "\rreceived " << state.transferBuffer.size() << " bytes" << std::flush;
        shown = true;
    });
    progress.start(200);
    session.runToCompletion(downloadInto(state, port, failure, cut));
    progress.stop();
    if (shown || !failure) err << "\rreceived " << state.transferBuffer.size() << " bytes\n";
    return failure;
}

}  // namespace

std::string downloadUsage() {
    return "usage: quavin download [--port PATH] [--dmp OUT] [--library PATH | --no-library] [" +
           outputOptionsUsage() +
           "]...\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH, whatever its adapter reports), downloads its survey memory with\n"
           "\"getdata\" and writes any of:\n"
           "  --dmp   the raw download as a DMP file, written before anything else\n"
           "  --xlsx, --svx, --th, --dat, --csv   the decoded sections, as quavin export\n"
           "A progress line shows on standard error while bytes arrive.\n"
           "The download is also kept in the survey library (--library PATH, else\n"
           "$QUAVIN_LIBRARY, else Quavin Link's); --no-library turns that off. A library\n"
           "that cannot take it is reported and stops nothing; a cut download is kept\n"
           "there marked incomplete.\n";
}

// Keeps the download in the library; a library that cannot take it is
// reported and changes nothing else.
void keepInLibrary(const Options& options, const MyHomePageState& state, bool whole,
                   std::ostream& out, std::ostream& err) {
    if (options.noLibrary || state.transferBuffer.empty()) return;
    const LibraryLocation location = chooseLibraryLocation(
        options.library ? std::optional(QString::fromStdString(*options.library)) : std::nullopt);
    prepareLibraryFolder(location);
    const KeepOutcome outcome =
        keepDownload(location.path, downloadFromState(state, whole, LocalDateTime::now().year));
    (outcome.kept ? out : err) << (outcome.kept ? "" : "quavin download: ")
                               << outcome.text.toStdString() << '\n';
}

int runDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = parseOptions(args);
    InstrumentSession session(options.port);
    const MyHomePageState& state = session.state();
    bool cut = false;
    if (const auto failure = download(session, options.port, err, cut)) {
        err << "quavin download: " << *failure << '\n';
        // What arrived of a cut download is kept for rescue, marked incomplete.
        if (cut) keepInLibrary(options, state, false, out, err);
        return kFailure;
    }
    try {
        if (options.dmp) out << "wrote " << writeDmp(state.transferBuffer, *options.dmp) << '\n';
        keepInLibrary(options, state, true, out, err);
        const int year = LocalDateTime::now().year;
        SectionList list;
        const DecodeSummary summary =
            decodeTransferBuffer(state.transferBuffer, year, [&list](Section&& section, bool kept) {
                if (kept) list.sections.push_back(std::move(section));
            });
        const std::string stop = decodeStopLine(state.transferBuffer, year, summary);
        if (!stop.empty() && !options.outputs.empty()) err << "quavin download: " << stop << '\n';
        for (const OutputRequest& request : options.outputs) {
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
