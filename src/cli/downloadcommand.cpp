// quavin download: the window's download without the window, through the same
// instrument client. Finds the instrument as the window does (or takes
// --port), runs "getdata", writes the raw DMP first, so that a download is
// never lost to a later failure, then the requested exports.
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
    Replace replace = Replace::Refuse;
    std::optional<std::string> library;
    bool noLibrary = false;
};

// The options besides the outputs, which may each be given more than once.
constexpr std::array kOptions{
    OptionSpec{.name = "--port", .takesValue = true},
    OptionSpec{.name = "--dmp", .takesValue = true},
    OptionSpec{.name = "--force"},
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
                    arguments.has("--force") ? Replace::Force : Replace::Refuse,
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
// `bytes` gets what arrived, the whole download or the part of a cut one.
QCoro::Task<> downloadInto(InstrumentSession& session, const std::optional<std::string>& port,
                           std::optional<std::string>& failure, std::vector<uint8_t>& bytes,
                           bool& cut) {
    co_await session.connect();
    const InstrumentFound& found = session.found();
    if (found.address.isEmpty() || !found.connected) {
        failure = unreachableText(found, port);
        co_return;
    }
    try {
        Answer answer = co_await session.client().exchange(QStringLiteral("getdata"));
        bytes = std::move(answer.bytes);
    } catch (const PortOpenError&) {
        failure = "cannot open " + found.address.toStdString() + ": " +
                  describeLinkStatus(found.status).toStdString();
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

// Runs the download on a Qt event loop, with a progress line every 200 ms;
// `bytes` gets what arrived.
std::optional<std::string> download(InstrumentSession& session,
                                    const std::optional<std::string>& port, std::ostream& err,
                                    std::vector<uint8_t>& bytes, bool& cut) {
    std::optional<std::string> failure;
    std::optional<TransferProgress> latest;
    const QMetaObject::Connection following =
        QObject::connect(&session.client(), &InstrumentClient::transferProgressed,
                         [&latest](std::optional<TransferProgress> now) { latest = now; });
    // What arrived of a cut download too: it is kept for rescue.
    const QMetaObject::Connection collecting =
        QObject::connect(&session.client(), &InstrumentClient::answerCollected,
                         [&bytes](const std::vector<uint8_t>& arrived) { bytes = arrived; });
    bool shown = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        if (!latest) return;
        err << "\rreceived " << latest->bytes << " bytes" << std::flush;
        shown = true;
    });
    progress.start(200);
    session.runToCompletion(downloadInto(session, port, failure, bytes, cut));
    progress.stop();
    QObject::disconnect(following);
    QObject::disconnect(collecting);
    if (session.interrupted()) {
        if (shown) err << '\n';
        return std::string("cancelled; nothing was saved");
    }
    if (shown || !failure) err << "\rreceived " << bytes.size() << " bytes\n";
    return failure;
}

// The download as the library keeps it, with the instrument's name and USB
// serial number as read at the time.
DownloadToKeep downloadToKeep(InstrumentSession& session, const std::vector<uint8_t>& bytes,
                              bool whole) {
    DownloadToKeep download;
    download.bytes = bytes;
    download.whole = whole;
    download.decodeYear = LocalDateTime::now().year;
    if (SerialPort* port = session.client().connection().get()) {
        download.instrumentSerial = port->usbSerial();
    }
    const QString& name = session.settings().values().deviceName;
    if (!name.isEmpty()) download.instrumentName = name.toStdString();
    return download;
}

}  // namespace

std::string downloadUsage() {
    return "usage: quavin download [--port PATH] [--force] [--dmp OUT] [--library PATH | "
           "--no-library] [" +
           outputOptionsUsage() +
           "]...\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH, whatever its adapter reports), downloads its survey memory with\n"
           "\"getdata\" and writes any of:\n"
           "  --dmp   the raw download as a DMP file, written before anything else\n"
           "  --xlsx, --svx, --th, --dat, --csv   the decoded sections, as quavin export\n"
           "Every output is checked before the download starts: its folder must\n"
           "exist, and a file that exists is replaced only with --force.\n"
           "A progress line shows on standard error while bytes arrive.\n"
           "The download is also kept in the survey library (--library PATH, else\n"
           "$QUAVIN_LIBRARY, else Quavin Link's); --no-library turns that off. A library\n"
           "that cannot take it is reported and stops nothing; a cut download is kept\n"
           "there marked incomplete.\n";
}

// Keeps the download in the library; a library that cannot take it is
// reported and changes nothing else.
void keepInLibrary(const Options& options, const DownloadToKeep& download, std::ostream& out,
                   std::ostream& err) {
    if (options.noLibrary || download.bytes.empty()) return;
    const LibraryLocation location = chooseLibraryLocation(
        options.library ? std::optional(QString::fromStdString(*options.library)) : std::nullopt);
    prepareLibraryFolder(location);
    LibraryService library(location.path);
    const KeepOutcome outcome = keepDownload(library, download);
    (outcome.kept ? out : err) << (outcome.kept ? "" : "quavin download: ")
                               << outcome.text.toStdString() << '\n';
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
    bool cut = false;
    if (const auto failure = download(session, options.port, err, bytes, cut)) {
        err << "quavin download: " << *failure << '\n';
        // What arrived of a cut download is kept for rescue, marked incomplete.
        if (cut) keepInLibrary(options, downloadToKeep(session, bytes, false), out, err);
        return kFailure;
    }
    try {
        if (options.dmp) out << "wrote " << writeDmp(bytes, *options.dmp, options.replace) << '\n';
        keepInLibrary(options, downloadToKeep(session, bytes, true), out, err);
        const int year = LocalDateTime::now().year;
        DecodedDownload decoded = decodeDownload(bytes, year);
        const std::string& notice = decoded.notice;
        SectionList list;
        list.sections = std::move(decoded.sections);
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
