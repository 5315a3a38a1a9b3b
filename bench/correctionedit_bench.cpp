// Correcting a 5,000-shot section in its page: one edit typed into the shot
// table (checked, kept in the library, applied) and the page redrawn with it
// (table and plan), against the 16 ms of one frame; the redraw alone and the
// library's share are measured apart. Each edit is followed by its undo, so
// the section keeps one correction at most, as a caver's section does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

#include "inprocessport.h"
#include "library.h"
#include "libraryservice.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "sectionview.h"
#include "sectionviewcanvas.h"
#include "sectionviewtable.h"
#include "theme.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace {

struct Page {
    QTemporaryDir dir;
    quavin::InProcessBackend backend;
    quavin::NoSaveDialog dialog;
    quavin::MyHomePageState state{backend, dialog};
    quavin::SectionView view{state};
    std::unique_ptr<quavin::LibraryService> service;
    quavin::Section section;

    Page() {
        const std::string path = dir.filePath(QStringLiteral("library.sqlite")).toStdString();
        const std::vector<uint8_t> bytes =
            quavin::encodeSections(quavin::sampleSurvey(1, 5000, 77), 5);
        {
            quavin::Library library(path);
            quavin::DownloadInput input;
            input.bytes = bytes;
            input.decodeYear = 2024;
            library.importDownload(input);
        }
        section = quavin::decodeSections(bytes, 2024).front();
        service = std::make_unique<quavin::LibraryService>(QString::fromStdString(path));
        state.corrections.setLibrary(service.get());
        settle();
        view.resize(1280, 800);
        view.show();
        view.showSection(section);
        QCoreApplication::processEvents();
    }

    // The page as the user sees it next: table and drawing painted.
    void paint() {
        QImage frame = view.grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
    }

    // Until the library took the change and the page has the corrections.
    void settle() {
        while (state.corrections.busy() || service->pending() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        }
    }

    // Row 2500's length typed in, or the edit undone.
    void editOrUndo(int64_t i) {
        if (i % 2 == 0) {
            quavin::SectionShotTable& table = *view.shotTable();
            table.setData(table.index(2500, quavin::SectionShotTable::Length),
                          QStringLiteral("%1.25").arg(3 + i % 7), Qt::EditRole);
        } else {
            state.undoCorrection();
        }
        settle();
    }
};

// What the caver waits for: the edit checked and kept, and the page redrawn.
void editAndRedraw(benchmark::State& run) {
    Page page;
    int64_t i = 0;
    for (auto _ : run) {
        page.editOrUndo(i++);
        page.paint();
    }
    run.SetLabel("5,000 shots: edit or undo, kept in the library, page painted");
}
BENCHMARK(editAndRedraw)->Unit(benchmark::kMillisecond);

// The same edit as the window paints it: the widgets repaint the regions the
// edit made dirty (the drawing, the changed rows, the summary) into the
// window's backing store, as the next frame on screen does; the whole-page
// grab above is the upper bound.
void editAndWindowFrame(benchmark::State& run) {
    Page page;
    int64_t i = 0;
    for (auto _ : run) {
        page.editOrUndo(i++);
        // The update request paints only the regions update() marked dirty.
        QCoreApplication::processEvents();
    }
    run.SetLabel("5,000 shots: edit or undo, kept in the library, the window's next frame");
}
BENCHMARK(editAndWindowFrame)->Unit(benchmark::kMillisecond);

// The correction applied and the page redrawn, without the library's write.
void redrawAfterEdit(benchmark::State& run) {
    Page page;
    int64_t i = 0;
    for (auto _ : run) {
        run.PauseTiming();
        // The store's part, and the page's own follow-up, happen here...
        page.editOrUndo(i++);
        run.ResumeTiming();
        // ...so the page's response is measured again, as a new page would
        // make it: corrected section, projection, table, hints, first frame.
        page.view.showSection(page.section);
        page.paint();
    }
    run.SetLabel("5,000 shots: corrected section applied, table and plan painted");
}
BENCHMARK(redrawAfterEdit)->Unit(benchmark::kMillisecond);

// The library's share: the correction checked, kept and undone, no page.
void storeEdit(benchmark::State& run) {
    Page page;
    int64_t i = 0;
    quavin::Correction correction;
    correction.kind = quavin::Correction::Kind::SetValue;
    correction.shot = {2500, 0};
    correction.field = quavin::ShotField::Length;
    for (auto _ : run) {
        if (i % 2 == 0) {
            correction.value = std::to_string(3 + i % 7) + ".25";
            benchmark::DoNotOptimize(
                QCoro::waitFor(page.state.corrections.correct(page.section, correction)));
        } else {
            benchmark::DoNotOptimize(QCoro::waitFor(page.state.corrections.undo()));
        }
        ++i;
    }
    run.SetLabel("5,000 shots: correction kept or undone in the library");
}
BENCHMARK(storeEdit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quavin::theme::apply(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
