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
#include "decodenotice.h"
#include "dmpformat.h"
#include "exchangeerror.h"
#include "instrumentsession.h"
#include "instrumentwords.h"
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
    Replace replace = Replace::Refuse;
};

// The options besides the outputs, which may each be given more than once.
constexpr std::array kOptions{
    OptionSpec{.name = "--port", .takesValue = true},
    OptionSpec{.name = "--dmp", .takesValue = true},
    OptionSpec{.name = "--force"},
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
                    arguments.has("--force") ? Replace::Force : Replace::Refuse};
    for (const auto& [option, value] : arguments.options) {
        if (const auto format = outputFormatOf(option)) options.outputs.push_back({*format, value});
    }
    if (!options.dmp && options.outputs.empty()) {
        throw UsageError("missing an output (--dmp OUT | " + outputOptionsUsage() + ")");
    }
    return options;
}

// Why a download failed, for the error line; nothing when it succeeded.
QCoro::Task<> downloadInto(MyHomePageState& state, const std::optional<std::string>& port,
                           std::optional<std::string>& failure, std::vector<uint8_t>& bytes) {
    try {
        co_await state.initQuavinPort();
    } catch (const std::exception&) {
        // An identity read that fails does not stop a download; a closed port does, below.
    }
    if (state.portAddress.isEmpty() || !state.connected) {
        failure = unreachableText(state, port);
        co_return;
    }
    try {
        Answer answer = co_await state.exchange(QStringLiteral("getdata"));
        bytes = std::move(answer.bytes);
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

// Runs the download on a Qt event loop, with a progress line every 200 ms;
// `bytes` gets the whole download.
std::optional<std::string> download(InstrumentSession& session,
                                    const std::optional<std::string>& port, std::ostream& err,
                                    std::vector<uint8_t>& bytes) {
    MyHomePageState& state = session.state();
    std::optional<std::string> failure;
    bool shown = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!state.transferProgress) return;
        err << "\rreceived " << state.transferProgress->bytes << " bytes" << std::flush;
        shown = true;
    });
    progress.start(200);
    session.runToCompletion(downloadInto(state, port, failure, bytes));
    progress.stop();
    if (session.interrupted()) {
        if (shown) err << '\n';
        return std::string("cancelled; nothing was saved");
    }
    if (shown || !failure) err << "\rreceived " << bytes.size() << " bytes\n";
    return failure;
}

}  // namespace

std::string downloadUsage() {
    return "usage: quavin download [--port PATH] [--force] [--dmp OUT] [" + outputOptionsUsage() +
           "]...\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH, whatever its adapter reports), downloads its survey memory with\n"
           "\"getdata\" and writes at least one of:\n"
           "  --dmp   the raw download as a DMP file, written before anything else\n"
           "  --xlsx, --svx, --th, --dat, --csv   the decoded sections, as quavin export\n"
           "Every output is checked before the download starts: its folder must\n"
           "exist, and a file that exists is replaced only with --force.\n"
           "A progress line shows on standard error while bytes arrive.\n";
}

int runDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = parseOptions(args);
    InstrumentSession session(options.port);
    // Checked before the download: a name already taken must not cost a
    // download of several minutes first.
    try {
        if (options.dmp) checkOutputPath(dmpPath(*options.dmp), options.replace);
        for (const OutputRequest& request : options.outputs) {
            checkOutputRequest(request, options.replace);
        }
    } catch (const SurveyFileError& error) {
        err << "quavin download: " << error.what() << '\n';
        return kFailure;
    }
    std::vector<uint8_t> bytes;
    if (const auto failure = download(session, options.port, err, bytes)) {
        err << "quavin download: " << *failure << '\n';
        return kFailure;
    }
    try {
        if (options.dmp) out << "wrote " << writeDmp(bytes, *options.dmp, options.replace) << '\n';
        const int year = LocalDateTime::now().year;
        SectionList list;
        const DecodeSummary summary =
            decodeTransferBuffer(bytes, year, [&list](Section&& section, bool kept) {
                if (kept) list.sections.push_back(std::move(section));
            });
        const std::string notice = decodeNotice(bytes, year, summary);
        if (!notice.empty()) err << "quavin download: " << notice << '\n';
        for (const OutputRequest& request : options.outputs) {
            out << "wrote " << list.sections.size()
                << (list.sections.size() == 1 ? " section to " : " sections to ")
                << writeOutput(list, request, options.replace) << '\n';
        }
    } catch (const SurveyFileError& error) {
        err << "quavin download: " << error.what() << '\n';
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
