// Data tab and CLI log timings on the offscreen platform (a timing program:
// the window needs a QApplication of its own). Prints one line per figure.
//   - 2,000 sections decoded, listed and the visible cards drawn
//   - the 16 MiB sample (~22,000 sections) decoded, listed and drawn; peak RSS
//   - a refresh that changes nothing
//   - 10,000 CLI log entries appended two per exchange, then scrolled to the end
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdio>

#include "clitab.h"
#include "datatab.h"
#include "inprocessport.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "sectioncarddelegate.h"
#include "theme.h"

namespace {

// Members are built in declaration order. The state takes the backend and dialog, and the page
// takes the state, so moving a field above the ones it uses would hand it an unbuilt object.
struct Window {
    quavin::InProcessBackend backend;
    quavin::NoSaveDialog dialog;
    quavin::MyHomePageState state{backend, dialog};
    quavin::MyHomePage page{state};

    // The window marks itself connected, then lays out, shows and refreshes at 1280x800 with
    // pending events run. That first layout is kept out of the figures timed later.
    Window() {
        state.connected = true;
        page.resize(1280, 800);
        page.show();
        page.refresh();
        QCoreApplication::processEvents();
    }
    // Refresh and paint what is visible now.
    void settle() {
        // The repaint is synchronous, so painting the visible cards falls inside whatever span the
        // caller is timing.
        QCoreApplication::processEvents();
        page.repaint();
    }
};

// ru_maxrss is the high-water mark in kilobytes on Linux, so dividing by 1024 gives megabytes. It
// never falls between calls, which is why later figures say "so far".
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Only decoding plus listing and painting are timed, because the sample buffer is built before the
// timer starts. A fresh Window per call keeps earlier lists out of the figure. The row count and
// the delegate's cardsBuilt show how many sections were listed and how many cards were drawn.
double listSections(int sections, int shots, const char* label) {
    Window w;
    w.state.transferBuffer = quavin::sampleTransferBuffer(sections, shots, 7);
    const double mib = static_cast<double>(w.state.transferBuffer.size()) / (1 << 20);
    QElapsedTimer timer;
    timer.start();
    w.state.analyzeTransferBuffer();
    w.settle();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%-44s %8.1f ms  (%d sections, %.2f MiB, %d cards drawn)\n", label, ms,
                w.page.dataTab()->list()->model()->rowCount(), mib,
                w.page.dataTab()->delegate().cardsBuilt());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when the user chose none. It has to be set before
    // QApplication is built, because the platform is read at construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);

    listSections(2000, 8, "2,000 sections listed and drawn");
    listSections(22000, 21, "16 MiB sample decoded, listed and drawn");
    std::printf("%-44s %8.1f MB\n", "peak resident memory so far", peakRssMb());

    {
        Window w;
        w.state.transferBuffer = quavin::sampleTransferBuffer(22000, 21, 7);
        w.state.analyzeTransferBuffer();
        w.settle();
        // cardsBuilt is taken before the loop, so the printed difference counts only the cards
        // built by the 1,000 refreshes themselves.
        const int built = w.page.dataTab()->delegate().cardsBuilt();
        constexpr int kRounds = 1000;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRounds; ++i) w.page.refresh();
        // Nanoseconds divided by 1e3 give microseconds, and dividing again by kRounds gives the
        // average for one refresh.
        const double us = static_cast<double>(timer.nsecsElapsed()) / 1e3 / kRounds;
        std::printf("%-44s %8.1f us  (cards built meanwhile: %d)\n",
                    "unchanged refresh, 22,000 sections listed", us,
                    w.page.dataTab()->delegate().cardsBuilt() - built);
    }

    {
        Window w;
        // The tab at index 2 is made current before any timing, so the log entries appended below
        // are laid out and painted.
        qobject_cast<QTabWidget*>(w.page.findChild<QTabWidget*>("tabs"))->setCurrentIndex(2);
        w.settle();
        w.state.startUp();  // attaches the scroll listener (the search finds no port)
        // Each exchange is its own setState holding two entries and a scroll request, followed by
        // processEvents, so every exchange is handled as a separate update. 1,000 calls make 2,000
        // entries.
        const auto appendExchange = [&](int i) {
            w.state.setState([&] {
                w.state.cliLog.append(QStringLiteral("getname"));
                w.state.cliLog.append(QStringLiteral("Quavin-01\nline two of answer %1").arg(i));
                w.state.scrollToEnd = true;
            });
            QCoreApplication::processEvents();
        };
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i) appendExchange(i);
        w.settle();
        std::printf("%-44s %8.1f ms\n", "CLI log: first 2,000 entries, one per update",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // 4,000 passes of two appends inside one setState add 8,000 entries in a single update,
        // bringing the log to 10,000.
        w.state.setState([&] {
            for (int i = 0; i < 4000; ++i) {
                w.state.cliLog.append(QStringLiteral("getname"));
                w.state.cliLog.append(QStringLiteral("Quavin-01\nline two of answer %1").arg(i));
            }
            w.state.scrollToEnd = true;
        });
        w.settle();
        const double bulkMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        QScrollBar* bar = w.page.cliTab()->log()->verticalScrollBar();
        std::printf("%-44s %8.1f ms  (%lld entries, at end: %s)\n",
                    "CLI log: 10,000 entries in one update", bulkMs,
                    static_cast<long long>(w.state.cliLog.size()),
                    bar->value() == bar->maximum() ? "yes" : "no");
        // Twenty more exchanges are timed together and averaged, giving the cost of one update
        // once the log already holds 10,000 entries.
        constexpr int kExchanges = 20;
        timer.restart();
        for (int i = 0; i < kExchanges; ++i) appendExchange(i);
        w.settle();
        std::printf("%-44s %8.1f ms  (at end: %s)\n",
                    "CLI log: one more exchange at 10,000 entries",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6 / kExchanges,
                    bar->value() == bar->maximum() ? "yes" : "no");
    }
    std::printf("%-44s %8.1f MB\n", "peak resident memory", peakRssMb());
    return 0;
}
