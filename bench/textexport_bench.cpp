// The four text exports (Survex, Therion, Compass, CSV) of a full instrument
// memory: the 16 MiB sample, some 22,000 sections of 21 shots, decoded once.
// Bytes per second are bytes of text produced; the target is 50 MB/s each.
#include <benchmark/benchmark.h>

#include "compassexport.h"
#include "csvexport.h"
#include "samplesurvey.h"
#include "survexexport.h"
#include "therionexport.h"
#include "transferdecoder.h"

namespace {

const quavin::SectionList& fullMemory() {
    static const quavin::SectionList list{
        quavin::decodeSections(quavin::sampleTransferBuffer(22000, 21, 2025), 2025)};
    return list;
}

template <std::string (*exportText)(const quavin::SectionList&)>
void BM_Export(benchmark::State& state) {
    const quavin::SectionList& list = fullMemory();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = exportText(list);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_Export<quavin::survexText>)->Name("Survex")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<quavin::therionText>)->Name("Therion")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<quavin::compassText>)->Name("Compass")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<quavin::csvText>)->Name("CSV")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
