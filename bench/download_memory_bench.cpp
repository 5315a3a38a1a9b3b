// Peak resident memory of a full instrument memory (16 MiB, ~22,500 sections)
// downloaded through the in-process port, decoded and shown in the window on
// the offscreen platform. Target: under 300 MB. Prints the figures and fails
// (exit 1) when the target is missed.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <cstdio>

#include "datatab.h"
#include "inprocessport.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "taskrunner.h"
#include "theme.h"

namespace {

constexpr double kTargetMb = 300.0;

// ru_maxrss is the process's peak resident set, in kilobytes on Linux; dividing by 1024 gives the
// MB printed, e.g. 307,200 KB gives 300.0. Being a peak, it never falls, so the later reading also
// covers start-up.
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    // The offscreen platform is set only when none is given, so a platform chosen in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);

    quavin::InProcessBackend backend;
    quavin::FirmwareEmulator emulator;
    emulator.setSurveyMemory(quavin::sampleTransferBuffer(22500, 21, 7));
    const double mib = static_cast<double>(emulator.surveyMemory().size()) / (1 << 20);
    quavin::FakeDevice& device =
        backend.addInstrument({"/dev/ttyACM0", "Nano RP2040 Connect", "SN-1"}, std::move(emulator));
    device.knobs().chunkSize = 4096;
    quavin::NoSaveDialog dialog;
    quavin::MyHomePageState state(backend, dialog);
    quavin::MyHomePage page(state);
    page.resize(1280, 800);
    state.startUp();
    page.show();
    // Start-up counts as finished once timeSurvey is nonzero and the state is no longer busy, so
    // the baseline peak below is taken before the download begins.
    quavin::test::runUntil([&] { return state.timeSurvey != 0 && !state.busy; }, 30s);
    QCoreApplication::processEvents();
    // The peak from start-up alone, printed so the download's own share can be read against it.
    const double before = peakRssMb();

    QElapsedTimer timer;
    timer.start();
    state.onReadData();
    const bool done = quavin::test::runUntil(
        [&] { return !state.busy && !state.sectionList.sections.empty(); }, 120s);
    QCoreApplication::processEvents();
    // repaint paints at once rather than queueing, so drawing the listed rows is inside both the
    // elapsed time and the peak.
    page.repaint();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double peak = peakRssMb();

    std::printf("%-44s %8.2f MiB\n", "download size", mib);
    std::printf("%-44s %8zu\n", "sections listed",
                static_cast<std::size_t>(page.dataTab()->list()->model()->rowCount()));
    std::printf("%-44s %8.1f ms\n", "collected, decoded and shown in", ms);
    std::printf("%-44s %8.1f MB\n", "peak resident memory before the download", before);
    std::printf("%-44s %8.1f MB  (target < %.0f MB)\n", "peak resident memory", peak, kTargetMb);
    // Exit 0 needs both a finished download and a peak strictly under 300 MB.
    return done && peak < kTargetMb ? 0 : 1;
}
