// Three helpers started while their creator keeps its processor busy, each with the same work
// as the creator: started as plain threads, and moved beside their creator. Where
// the scheduler queues a new thread on its creator's processor, the plain helpers wait there
// and the four take longer together than one alone.
#include "kdbx/helper_thread.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

std::uint64_t work() {
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 400000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
    return x;
}

template <bool Beside>
void BM_HelpersBesideABusyCreator(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::thread> helpers;
        for (int i = 0; i < 3; ++i) {
            if constexpr (Beside)
                helpers.push_back(kdbx::start_beside([] { benchmark::DoNotOptimize(work()); }));
            else
                helpers.emplace_back([] { benchmark::DoNotOptimize(work()); });
        }
        benchmark::DoNotOptimize(work());
        for (auto& h : helpers) h.join();
    }
}
BENCHMARK(BM_HelpersBesideABusyCreator<false>)->Name("plain threads")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelpersBesideABusyCreator<true>)->Name("moved beside")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CreatorAlone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(work());
}
BENCHMARK(BM_CreatorAlone)->Name("the creator's work alone")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
