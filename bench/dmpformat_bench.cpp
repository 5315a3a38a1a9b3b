// DMP writer and reader throughput, in bytes of transfer buffer per second.
#include <benchmark/benchmark.h>

#include "dmpformat.h"
#include "samplesurvey.h"

namespace {

// The buffer is built once, on the first call, and shared by both benchmarks, so building it never
// falls inside a timed loop.
const std::vector<uint8_t>& fullMemory() {
    static const std::vector<uint8_t> buffer = quavin::sampleTransferBuffer(22000, 21, 2025);
    return buffer;
}

void BM_DmpWrite(benchmark::State& state) {
    const std::vector<uint8_t>& buffer = fullMemory();
    for (auto _ : state) {
        std::string text = quavin::dmpText(buffer);
        benchmark::DoNotOptimize(text.data());
    }
    // Writing is also counted in transfer-buffer bytes, not text bytes, so the write and read
    // rates share one unit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_DmpWrite)->Unit(benchmark::kMillisecond);

void BM_DmpRead(benchmark::State& state) {
    const std::vector<uint8_t>& buffer = fullMemory();
    // The text is produced once, before the loop, so only parsing is timed.
    const std::string text = quavin::dmpText(buffer);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = quavin::parseDmp(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
    // textMiB is the DMP text's size in MiB (bytes divided by 1,048,576), printed beside the
    // buffer-byte rate.
    state.counters["textMiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_DmpRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
