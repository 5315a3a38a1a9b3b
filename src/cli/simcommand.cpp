// quavin sim [--memory FILE.dmp]: the simulated instrument on a pseudo-terminal,
// so that other programs (quavin download, quavin-link --port) can be tried on it.
#include <pthread.h>
#include <csignal>
#include <iostream>
#include <optional>
#include <ostream>
#include <system_error>

#include "command.h"
#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {.name = "--memory", .takesValue = true},
};

}  // namespace

std::string simUsage() {
    return "usage: quavin sim [--memory FILE.dmp]\n"
           "\n"
           "Runs the simulated instrument on a pseudo-terminal and prints the path of\n"
           "its port on the first line of standard output. Its survey memory (what\n"
           "\"getdata\" answers) is the bytes of FILE.dmp, or a sample survey of 60\n"
           "sections. Runs until interrupted (Ctrl-C) or terminated.\n";
}

int runSim(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments arguments = parseArguments(args, kOptions);
    if (!arguments.positionals.empty()) {
        throw UsageError("unexpected argument " + arguments.positionals.front());
    }
    const std::optional<std::string> memoryPath = arguments.value("--memory");
    FirmwareEmulator emulator;
    try {
        emulator.setSurveyMemory(memoryPath ? readDmpBytes(*memoryPath)
                                            : sampleTransferBuffer(60, 14, 2024));
    } catch (const SurveyFileError& error) {
        err << "quavin sim: " << error.what() << '\n';
        return kFailure;
    }
    // The signals are blocked before the server thread starts, so that it
    // inherits the mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        PtyInstrument instrument(std::move(emulator));
        out << instrument.slavePath() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
    } catch (const std::system_error& error) {
        err << "quavin sim: no pseudo-terminal: " << error.what() << '\n';
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
