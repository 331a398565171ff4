// The health report over a vault of 10,000 entries in 100 groups: a tenth share a password, a
// twentieth have none, some are old or expired.
#include "core/health.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

// The groups come first because entries are placed by index: entry 205 goes to group 5, and 10,000
// entries give each group 100.
core::Vault make_vault(int entries) {
    core::Vault vault = core::vault_create_new("bench", core::KdfParams{});
    const kdbx::Time now = kdbx::now_seconds();
    for (int g = 0; g < 100; ++g) {
        kdbx::Group group;
        group.uuid = kdbx::Uuid::random();
        group.name = fmt::format("Group {}", g);
        vault.db.root.groups.push_back(std::move(group));
    }
    for (int i = 0; i < entries; ++i) {
        kdbx::Entry e;
        e.uuid = kdbx::Uuid::random();
        e.times.last_modification = now - std::chrono::seconds((i % 7 == 0) ? core::kOldPasswordSeconds + 1 : 100);
        // The expiry time is past in every entry, but the flag is set only in each fiftieth, 200
        // of 10,000.
        e.times.expires = i % 50 == 0;
        e.times.expiry = now - std::chrono::seconds(1);
        // 7919 and 10,000 share no factor, so the titles are all different and out of order: entry
        // 1 gets 7919, entry 2 gets 5838.
        e.set("Title", fmt::format("Site {} ação", (i * 7919) % entries), false);
        e.set("UserName", fmt::format("user{}@example.com", i), false);
        // Multiples of 20 are tested first, so the shared password goes to entries 10, 30, 50 and
        // so on: 500 of 10,000, with another 500 left empty.
        const std::string password = i % 20 == 0   ? ""
                                     : i % 10 == 0 ? "shared-Password-1!"
                                                   : fmt::format("Pw-{}-{}-xY!z", i, i * 31);
        e.set("Password", password, true);
        vault.db.root.groups[static_cast<std::size_t>(i % 100)].entries.push_back(std::move(e));
    }
    return vault;
}

void BM_HealthReport(benchmark::State& state) {
    const core::Vault vault = make_vault(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        core::HealthReport report = core::health_report_call(vault);
        benchmark::DoNotOptimize(report.score);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HealthReport)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
