// Search and listing over a vault of 10,000 entries in 100 groups.
#include "core/search.h"
#include "vault_fixture.h"

#include <benchmark/benchmark.h>

namespace {

const bench_vault::Built& fixture() {
    static const bench_vault::Built built = bench_vault::build_vault();
    return built;
}

void BM_Search(benchmark::State& state, const char* query) {
    const auto& vault = fixture().vault;
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = core::all_entries_listing(vault, query);
        found = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["results"] = static_cast<double>(found);
}

BENCHMARK_CAPTURE(BM_Search, one_word, "kosan")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "kosan vel")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, accented, "AÇÃO 12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_match, "zzzz")->Unit(benchmark::kMillisecond);
// A query that matches almost every entry: the cost of building and ordering many results.
BENCHMARK_CAPTURE(BM_Search, broad, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, no_words, "  ")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
