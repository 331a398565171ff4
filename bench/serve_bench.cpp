// Answering the web view's requests from the embedded table: every request decompresses its
// entry again, and the entry document is served with its policy amended.
#include "shell/serve.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const std::string kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: ipc://localhost";

// Both single-asset benchmarks run through here. The flag swaps the entry document for the main
// script, and the URL is settled before timing starts.
void serve(benchmark::State& state, bool module) {
    const auto table = shell::embedded_asset_table();
    std::string url = "quillmar://localhost/index.html";
    if (module) {
        // The middle part of the script's file name is not fixed here, so it is found by its
        // prefix and suffix. Its path begins with a slash and can follow the host directly.
        const auto it = std::ranges::find_if(table.all(), [](const shell::AssetEntry& e) {
            return e.path.starts_with("/assets/index-") && e.path.ends_with(".js");
        });
        url = "quillmar://localhost" + std::string(it->path);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = shell::resolve_asset(table, kPolicy, url);
        // Adding up body sizes makes the reported throughput count the bytes handed out.
        bytes += r.body.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ServeEntryDocument(benchmark::State& state) { serve(state, false); }
void BM_ServeMainModule(benchmark::State& state) { serve(state, true); }

// One iteration fetches every entry straight from the table, without resolving URLs or amending
// the policy.
void BM_ServeWholeTable(benchmark::State& state) {
    const auto table = shell::embedded_asset_table();
    for (auto _ : state) {
        for (const auto& e : table.all()) benchmark::DoNotOptimize(table.get(e.path));
    }
}

}  // namespace

BENCHMARK(BM_ServeEntryDocument);
BENCHMARK(BM_ServeMainModule);
BENCHMARK(BM_ServeWholeTable);
BENCHMARK_MAIN();
