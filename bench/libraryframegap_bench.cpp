// The window while the library imports a whole memory: the 16 MiB sample
// (some 22,000 sections of 21 shots) kept in the library as Read Data keeps
// it, while the caver edits cells of an open section page (an edit or an
// undo every 100 ms) and a timer ticks every 5 ms on the window's thread,
// asking for a paint each time. The figure is the longest gap between two
// ticks; the target is under 50 ms. Every edit must come back made once the
// import is done. A timing program: the window needs a QApplication.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "correctionstore.h"
#include "datatab.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "samplesurvey.h"
#include "scripteddialog.h"
#include "sectionview.h"
#include "sectionviewtable.h"
#include "taskrunner.h"
#include "theme.h"
#include "transferdecoder.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    // A small download the caver has open, already in the library.
    const std::vector<uint8_t> small = quavin::sampleTransferBuffer(5, 40, 3);
    {
        quavin::Library library(path.toStdString());
        quavin::DownloadInput input;
        input.bytes = small;
        input.decodeYear = 2025;
        library.importDownload(input);
    }

    quavin::LibraryKeeper keeper(path);
    quavin::InProcessBackend backend;
    quavin::test::ScriptedDialog dialog;
    quavin::StateEnvironment environment;
    environment.keepDownload = quavin::keepFunction(keeper);
    quavin::MyHomePageState state{backend, dialog, environment};
    quavin::MyHomePage page{state};
    state.connected = true;
    page.resize(1280, 800);
    page.show();
    state.setState([&] { state.corrections.setLibrary(&keeper.service()); });
    state.showSections(quavin::decodeSections(small, 2025),
                       {quavin::SectionSource::Kind::Library, "library"});
    quavin::test::runUntil([&] { return !state.corrections.busy(); });
    emit page.dataTab()->sectionOpened(0);
    QCoreApplication::processEvents();
    quavin::SectionShotTable& table = *page.sectionView()->shotTable();

    const std::vector<uint8_t> memory = quavin::sampleTransferBuffer(22000, 21, 7);
    bool imported = false;
    QString keptText;
    QObject::connect(&keeper, &quavin::LibraryKeeper::kept, [&](const quavin::KeepOutcome& o) {
        imported = true;
        keptText = o.text;
    });

    QElapsedTimer sinceTick;
    QElapsedTimer total;
    qint64 longestGapNs = 0;
    double longestGapAtMs = 0.0;
    qint64 longestEditNs = 0;
    std::vector<qint64> gaps;
    int ticks = 0;
    int edits = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.nsecsElapsed();
        sinceTick.restart();
        if (ticks++ > 0) {
            gaps.push_back(gap);
            if (gap > longestGapNs) {
                longestGapNs = gap;
                longestGapAtMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
            }
        }
        page.update();
    });
    // An edit typed or undone every 100 ms, as fast as a caver goes.
    QTimer editor;
    QObject::connect(&editor, &QTimer::timeout, [&] {
        QElapsedTimer took;
        took.start();
        if (edits % 3 == 2) {
            state.undoCorrection();
        } else {
            table.setData(table.index(1 + edits % 30, quavin::SectionShotTable::Length),
                          QStringLiteral("%1.25").arg(3 + edits % 7), Qt::EditRole);
        }
        ++edits;
        longestEditNs = std::max(longestEditNs, took.nsecsElapsed());
    });

    total.start();
    sinceTick.start();
    ticker.start(5);
    quavin::DownloadToKeep download;
    download.bytes = memory;
    download.decodeYear = 2025;
    keeper.keep(std::move(download));
    editor.start(100);
    quavin::test::runUntil([&] { return imported; }, std::chrono::minutes(5));
    const double importMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    editor.stop();
    quavin::test::runUntil(
        [&] { return !state.corrections.busy() && keeper.service().pending() == 0; });
    ticker.stop();

    std::size_t stored = 0;
    {
        quavin::Library library(path.toStdString());
        stored = quavin::CorrectionStore(library).history().size();
    }
    std::printf("16 MiB sample kept in the library in %.0f ms while the window edited: %s\n",
                importMs, qPrintable(keptText));
    std::printf("%d edits and undos sent; %zu corrections in the library afterwards\n", edits,
                stored);
    std::printf(
        "longest frame gap: %.1f ms, ending %.0f ms after the start, over %d ticks "
        "(target < 50 ms)\n",
        static_cast<double>(longestGapNs) / 1e6, longestGapAtMs, ticks);
    std::printf("longest edit call on the window's thread: %.1f ms\n",
                static_cast<double>(longestEditNs) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) {
        std::printf("gaps: median %.1f ms, 99th percentile %.1f ms\n",
                    static_cast<double>(gaps[gaps.size() / 2]) / 1e6,
                    static_cast<double>(gaps[gaps.size() * 99 / 100]) / 1e6);
    }
    if (state.message) std::printf("message: %s\n", qPrintable(state.message->text));
    return imported && stored > 0 ? 0 : 1;
}
