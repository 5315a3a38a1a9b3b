// Decoder throughput on a full instrument memory: about 22,000 version-5
// sections of 21 shots, some 16 MiB.
#include <benchmark/benchmark.h>

#include "samplesurvey.h"
#include "transferdecoder.h"

namespace {

// Built once on the first call and shared by both benchmarks, so generating the sample never falls
// inside a timed loop.
const std::vector<uint8_t>& fullMemory() {
    static const std::vector<uint8_t> buffer = quavin::sampleTransferBuffer(22000, 21, 2025);
    return buffer;
}

void BM_DecodeSixteenMiB(benchmark::State& state) {
    const std::vector<uint8_t>& buffer = fullMemory();
    std::size_t shots = 0;
    for (auto _ : state) {
        // shots is reset each iteration, so the counter reports one decode's total, not a sum over
        // iterations.
        std::vector<quavin::Section> sections = quavin::decodeSections(buffer, 2025);
        shots = 0;
        for (const auto& s : sections) shots += s.shots.size();
        benchmark::DoNotOptimize(sections.data());
    }
    // Throughput is counted in input bytes, the same for every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
    state.counters["MiB"] = static_cast<double>(buffer.size()) / (1 << 20);
    state.counters["shots"] = static_cast<double>(shots);
}
BENCHMARK(BM_DecodeSixteenMiB)->Unit(benchmark::kMillisecond);

// The same, handing each section to a sink as the window state does.
void BM_DecodeSixteenMiBToSink(benchmark::State& state) {
    const std::vector<uint8_t>& buffer = fullMemory();
    for (auto _ : state) {
        std::vector<quavin::Section> sections;
        std::size_t refreshes = 0;
        // Every section reaches the sink with its kept flag. Only kept ones are stored, but each
        // call counts as a refresh, and the vector starts empty each iteration, so its growth is
        // timed too.
        quavin::decodeTransferBuffer(buffer, 2025, [&](quavin::Section&& s, bool kept) {
            if (kept) sections.push_back(std::move(s));
            ++refreshes;
        });
        benchmark::DoNotOptimize(refreshes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_DecodeSixteenMiBToSink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
