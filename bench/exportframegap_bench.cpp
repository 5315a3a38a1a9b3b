// The window while it writes: the 16 MiB sample (some 22,000 sections of 21
// shots) listed in the real window, exported as a workbook through the
// window's own path (MyHomePageState::onExport, the Export as XLS button's
// operation), while a timer ticks every 5 ms on the window's thread and the
// window repaints. The figure is the longest gap between two ticks; the
// target is under 50 ms. A timing program: the window needs a QApplication.
//
// usage: exportframegap_bench [FORMAT: xlsx|svx|th|dat|csv]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "inprocessport.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "samplesurvey.h"
#include "scripteddialog.h"
#include "taskrunner.h"
#include "theme.h"

namespace {

quavin::SurveyFormat formatNamed(const char* name) {
    for (const quavin::SurveyFormatInfo& info : quavin::kSurveyFormats) {
        if (std::strcmp(info.suffix.data() + 1, name) == 0) return info.format;
    }
    return quavin::SurveyFormat::Xlsx;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);
    const quavin::SurveyFormat format = formatNamed(argc > 1 ? argv[1] : "xlsx");

    quavin::InProcessBackend backend;
    quavin::test::ScriptedDialog dialog;
    quavin::MyHomePageState state{backend, dialog};
    quavin::MyHomePage page{state};
    state.connected = true;
    page.resize(1280, 800);
    page.show();
    state.transferBuffer = quavin::sampleTransferBuffer(22000, 21, 7);
    state.analyzeTransferBuffer();
    QCoreApplication::processEvents();
    std::size_t shots = 0;
    for (const quavin::Section& section : state.sectionList.sections) {
        shots += section.shots.size();
    }

    // The export copies the list on the window's thread (the worker writes
    // from the copy while the list may change): that copy is part of the gap.
    QElapsedTimer copying;
    copying.start();
    { const quavin::SectionList copy = state.sectionList; }
    const double copyMs = static_cast<double>(copying.nsecsElapsed()) / 1e6;

    QTemporaryDir dir;
    dialog.answers.push_back(dir.filePath(QStringLiteral("frames")));

    // Each tick also asks the window for a paint, as an animation would (the
    // paints run in the same event loop, so their time counts in the gaps).
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    double longestGapAtMs = 0.0;
    std::vector<qint64> gaps;
    int ticks = 0;
    QElapsedTimer total;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        if (ticks > 0) gaps.push_back(gap);
        if (ticks++ > 0 && gap > longestGapNs) {
            longestGapNs = gap;
            longestGapAtMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
        }
        page.update();
    });
    // A second without any export first: what the window and this machine
    // give anyway, to read the figure against.
    total.start();
    sinceTick.start();
    ticker.start(5);
    quavin::test::runUntil([] { return false; }, std::chrono::seconds(1));
    const double idleGapMs = static_cast<double>(longestGapNs) / 1e6;
    const int idleTicks = ticks;
    longestGapNs = 0;
    ticks = 0;
    gaps.clear();
    total.restart();
    sinceTick.restart();
    const quavin::test::TaskOutcome outcome =
        quavin::test::runTask(state.onExport(format), std::chrono::minutes(15));
    ticker.stop();
    const double totalMs = static_cast<double>(total.nsecsElapsed()) / 1e6;

    const bool written = outcome.finished && state.message &&
                         state.message->kind == quavin::UserMessage::Kind::Success;
    std::printf("%zu sections, %zu shots exported as %s through the window in %.0f ms\n",
                state.sectionList.sections.size(), shots,
                quavin::surveyFormatInfo(format).suffix.data(), totalMs);
    std::printf(
        "longest frame gap: %.1f ms, ending %.0f ms after the start, over %d ticks "
        "(target < 50 ms)%s\n",
        static_cast<double>(longestGapNs) / 1e6, longestGapAtMs, ticks,
        written ? "" : "  -- the export FAILED");
    std::sort(gaps.begin(), gaps.end());
    const auto over50 =
        std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > 50'000'000; });
    if (!gaps.empty()) {
        std::printf("gaps: median %.1f ms, 99th percentile %.1f ms, %ld of %zu over 50 ms\n",
                    static_cast<double>(gaps[gaps.size() / 2]) / 1e6,
                    static_cast<double>(gaps[gaps.size() * 99 / 100]) / 1e6,
                    static_cast<long>(over50), gaps.size());
    }
    std::printf("without an export: longest gap %.1f ms over %d ticks in 1 s\n", idleGapMs,
                idleTicks);
    std::printf("copying the list alone: %.1f ms\n", copyMs);
    if (state.message) std::printf("message: %s\n", qPrintable(state.message->text));
    return written ? 0 : 1;
}
