// The Library tab against its targets on a library of 100,000 sections: opened
// (read, grouped, shown) in under 200 ms, filtered in under 50 ms a keystroke,
// and under 30 ms added to the window's start. A timing program with its own
// QApplication on the offscreen platform; each figure is the median of runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "librarymodel.h"
#include "librarytab.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "theme.h"

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The median wall time of runs; the median processor time is printed beside
// it, since on a shared machine the wall time also counts other programs.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        work();
        cpu.push_back(cpuMs() - cpuStart);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("  (processor %.1f ms)\n", cpu[cpu.size() / 2]);
    return times[times.size() / 2];
}

bool report(const char* what, double ms, double target) {
    const bool met = ms < target;
    std::printf("%-58s %8.1f ms (target < %g ms) %s\n", what, ms, target, met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    {
        quavin::Library library(path.toStdString());
        for (uint32_t part = 0; part < 5; ++part) {
            const std::vector<uint8_t> bytes = quavin::sampleTransferBuffer(20000, 3, 100 + part);
            quavin::DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2025;
            input.instrumentSerial = "QV-" + std::to_string(part % 2);
            library.importDownload(input);
        }
        std::printf("library of %zu sections\n", library.sections().size());
    }

    quavin::InProcessBackend backend;
    quavin::NoSaveDialog dialog;
    quavin::MyHomePageState state(backend, dialog);
    bool met = true;

    // Start-up: the keeper and the tab as main() adds them (the tab counts the
    // library's downloads; it reads the sections only when first shown).
    met &= report("added to the window's start (keeper + tab, 100k library)",
                  medianMs(5,
                           [&] {
                               quavin::LibraryKeeper keeper(path);
                               quavin::LibraryTab tab(state, keeper);
                           }),
                  30.0);

    quavin::LibraryKeeper keeper(path);
    quavin::LibraryTab tab(state, keeper);
    tab.resize(1280, 700);
    tab.show();
    QCoreApplication::processEvents();
    std::vector<quavin::LibrarySection> read;
    report("  of which: the library read (Library::sections)",
           medianMs(5,
                    [&] {
                        quavin::Library library(path.toStdString());
                        read = library.sections();
                    }),
           200.0);
    report("  of which: grouped by the model", medianMs(5, [&] { tab.model().setSections(read); }),
           200.0);
    met &= report("100,000 sections opened in the tab (read, grouped, painted)",
                  medianMs(5,
                           [&] {
                               tab.reload();
                               tab.repaint();
                           }),
                  200.0);

    // Typing "P12" then "2024-0" one key at a time, then clearing it: each
    // keystroke regroups all sections and paints the tree.
    const QStringList keystrokes{QStringLiteral("P"),        QStringLiteral("P1"),
                                 QStringLiteral("P12"),      QStringLiteral("P12 2"),
                                 QStringLiteral("P12 20"),   QStringLiteral("P12 202"),
                                 QStringLiteral("P12 2024"), QStringLiteral("")};
    double worst = 0.0;
    for (const QString& text : keystrokes) {
        const double ms = medianMs(3, [&] {
            tab.filter()->setText(QString());
            tab.filter()->setText(text);
            tab.repaint();
        });
        worst = std::max(worst, ms);
    }
    met &= report("filter, slowest keystroke (incl. clearing to all 100k)", worst, 50.0);
    return met ? 0 : 1;
}
