// The section page: opening it on a 40-shot section (projection, summary,
// table and the first frame of the plan; target under 50 ms) and one frame of
// a 5,000-shot section at full zoom-out in plan and profile (target under 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "inprocessport.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "samplesurvey.h"
#include "sectionview.h"
#include "sectionviewcanvas.h"
#include "theme.h"

namespace {

struct Page {
    quavin::InProcessBackend backend;  // no instrument: the page only reads and reports
    quavin::NoSaveDialog dialog;
    quavin::MyHomePageState state{backend, dialog};
    quavin::SectionView view{state};

    Page() {
        view.resize(1280, 800);
        view.show();
        QCoreApplication::processEvents();
    }
};

void openSection(benchmark::State& run) {
    Page page;
    const quavin::Section section = quavin::sampleSurvey(1, 40, 3).front();
    for (auto _ : run) {
        page.view.showSection(section);
        // The first frame of the page as the user sees it: drawing and table.
        QImage frame = page.view.grab().toImage();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(openSection)->Unit(benchmark::kMillisecond);

void paintZoomedOut(benchmark::State& run) {
    Page page;
    page.view.showSection(quavin::sampleSurvey(1, 5000, 77).front());
    if (run.range(0) == 1) page.view.showProfile();
    QCoreApplication::processEvents();
    quavin::SectionCanvas& canvas = *page.view.currentDrawing();
    canvas.fit();
    // The farthest the user can zoom out, the section a small knot in the middle.
    if (run.range(1) == 1) {
        for (int i = 0; i < 20; ++i) canvas.zoomOut();
    }
    QImage frame(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        QPainter painter(&frame);
        canvas.render(painter);
    }
    run.SetLabel(std::string(run.range(0) == 1 ? "profile" : "plan") +
                 (run.range(1) == 1 ? ", zoomed out to the limit" : ", fitted"));
}
BENCHMARK(paintZoomedOut)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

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
