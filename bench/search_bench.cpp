// Search and listing over a vault of 10,000 entries in 100 groups, and the `entries` reply's
// text of a search and of the whole list at 10,000 and 50,000 entries.
#include "app/entry_listing.h"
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

const bench_vault::Built& fixture_of(std::int64_t entries) {
    static const bench_vault::Built ten = bench_vault::build_vault(100);
    static const bench_vault::Built fifty = bench_vault::build_vault(500);
    return entries == 10000 ? ten : fifty;
}

// The reply text as the `entries` command writes it: a query of "e" matches nearly every entry
// (the keystroke that starts a search), no query lists the whole vault.
void BM_ReplyText(benchmark::State& state, const char* query) {
    const auto& vault = fixture_of(state.range(0)).vault;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = *query ? app::entry_list_text(core::search_listing(vault, query)) : app::entry_list_text(vault);
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK_CAPTURE(BM_ReplyText, search_e, "e")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplyText, whole_list, "")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same replies from the texts kept for an unchanged vault, and what keeping them costs once.
void BM_KeptReplyText(benchmark::State& state, const char* query) {
    const auto& vault = fixture_of(state.range(0)).vault;
    const auto kept = app::ListingCache::build(vault);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = *query ? kept->search_text(query) : kept->whole_text();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_KeepTexts(benchmark::State& state) {
    const auto& vault = fixture_of(state.range(0)).vault;
    for (auto _ : state) {
        auto kept = app::ListingCache::build(vault);
        benchmark::DoNotOptimize(kept);
    }
}

BENCHMARK_CAPTURE(BM_KeptReplyText, search_e, "e")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeptReplyText, search_few, "kosan vel")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeptReplyText, whole_list, "")->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepTexts)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
