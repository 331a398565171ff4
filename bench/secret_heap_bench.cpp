// Slots of the secret heap taken and given back by one thread and by four at once, in sizes a
// vault's values have: a few held at a time, and a thousand (more than a thread keeps to itself).
#include "kdbx/secret_heap.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr std::array<std::size_t, 8> kSizes = {9, 24, 13, 40, 100, 33, 300, 17};

void BM_SecretSlots(benchmark::State& state) {
    const auto held = static_cast<std::size_t>(state.range(0));
    std::vector<void*> slots(held);
    for (auto _ : state) {
        for (std::size_t i = 0; i < held; ++i) slots[i] = kdbx::secret_allocate(kSizes[i % kSizes.size()]);
        benchmark::DoNotOptimize(slots.data());
        for (std::size_t i = 0; i < held; ++i) kdbx::secret_free(slots[i], kSizes[i % kSizes.size()]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * held));
}
BENCHMARK(BM_SecretSlots)->Arg(16)->Arg(1024)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
