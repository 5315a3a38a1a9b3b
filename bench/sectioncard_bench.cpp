// Section cards built per second (plan, display plan, SVG text and the
// rendered picture), the cost the Data tab pays for every card it shows, and
// the cost of painting a built card.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include "sectioncard.h"

namespace {

quavin::Section section(int shots) {
    quavin::Section s;
    s.name = "P01";
    for (int k = 0; k < shots; ++k) {
        quavin::Shot shot;
        shot.length = 2.0 + (k % 7);
        shot.depthOut = (k % 3) * 0.5;
        shot.headingOut = (k * 431) % 3600;
        s.shots.push_back(shot);
    }
    return s;
}

void buildCard(benchmark::State& state) {
    const quavin::Section s = section(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        quavin::SectionCard card(s);
        benchmark::DoNotOptimize(card.picture().constBits());
    }
    state.counters["cards/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(buildCard)->Arg(2)->Arg(20)->Arg(200);

void paintCard(benchmark::State& state) {
    const quavin::Section s = section(20);
    const quavin::SectionCard card(s);
    QImage canvas(quavin::SectionCard::sizeHint(), QImage::Format_ARGB32_Premultiplied);
    const quavin::CardStyle style;
    for (auto _ : state) {
        QPainter painter(&canvas);
        card.paint(painter, canvas.rect(), style);
    }
    state.counters["cards/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(paintCard);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
