// Merging two diverged copies of a 10,000-entry vault, and the states that a vault's first change
// takes for the ties of a later merge.
#include "core/file_states.h"
#include "core/merge.h"
#include "vault_fixture.h"
#include "kdbx/tree.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Copies {
    core::Vault ours;
    kdbx::Database theirs;
};

// Theirs edits 100 entries, moves 100, deletes 100 for good and adds 100; ours edits 100 others.
const Copies& copies() {
    // Built on the first call and then shared by both benchmarks as a const value, so a benchmark
    // that changes a vault has to work on its own copy.
    static const Copies c = [] {
        bench_vault::Built b = bench_vault::build_vault();
        core::Vault ours = b.vault;
        core::Vault theirs = b.vault;
        // The fixture's entries are stamped with roughly the current second. A stamp 60 seconds
        // ahead makes these edits newer than the state both copies started from.
        const kdbx::Time later = kdbx::now_seconds() + std::chrono::seconds{60};
        // The index ranges do not overlap, so no entry is changed on both sides. For i = 7, theirs
        // edits entry 7, moves 207, deletes 307 and adds one to group 7, while ours edits entry
        // 107. The references t and o are last used before the move, the erase and the add, which
        // can shift entries inside their vectors.
        for (std::size_t i = 0; i < 100; ++i) {
            kdbx::Entry& t = *kdbx::find_entry(theirs.db.root, b.entries[i]);
            core::entry_snapshot(t);
            t.set("Title", "edited there", false);
            t.times.last_modification = later;
            kdbx::Entry& o = *kdbx::find_entry(ours.db.root, b.entries[100 + i]);
            core::entry_snapshot(o);
            o.set("Title", "edited here", false);
            o.times.last_modification = later;
            (void)kdbx::move_entry(theirs.db.root, b.entries[200 + i], b.groups[(i + 1) % b.groups.size()]);
            // The entry is looked up again because the move has put it in another group's vector.
            kdbx::find_entry(theirs.db.root, b.entries[200 + i])->times.location_changed = later;
            kdbx::Group* parent = kdbx::parent_of_entry(theirs.db.root, b.entries[300 + i]);
            std::erase_if(parent->entries, [&](const kdbx::Entry& e) { return e.uuid == b.entries[300 + i]; });
            // Erasing leaves a mere absence, so the deletion is recorded with its time as well.
            core::record_deletion(theirs.db, b.entries[300 + i], later);
            core::EntryInput in;
            in.title = "added there";
            (void)core::entry_add(theirs, b.groups[i], in);
        }
        return Copies{std::move(ours), std::move(theirs.db)};
    }();
    return c;
}

void BM_SyncMerge(benchmark::State& state) {
    const Copies& c = copies();
    core::MergeCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        // The merge changes its first argument, so each iteration starts from a fresh copy, made
        // while the clock is stopped.
        core::Vault ours = c.ours;
        state.ResumeTiming();
        counts = *core::vault_sync_merge(ours, c.theirs);
        benchmark::DoNotOptimize(ours);
        // The merged vault is emptied into a local that dies in the next block, so its destruction
        // stays out of the measured time.
        state.PauseTiming();
        { core::Vault drop = std::move(ours); }
        state.ResumeTiming();
    }
    // These are the counts of the last iteration, which stand for the rest since each one merges
    // the same two copies.
    state.counters["created"] = static_cast<double>(counts.created);
    state.counters["updated"] = static_cast<double>(counts.updated);
    state.counters["moved"] = static_cast<double>(counts.moved);
    state.counters["deleted"] = static_cast<double>(counts.deleted);
}

BENCHMARK(BM_SyncMerge)->Unit(benchmark::kMillisecond);

// Every entry of the fixture was made just now, so each one's state is hashed.
void BM_FirstChangeStates(benchmark::State& state) {
    const Copies& c = copies();
    for (auto _ : state) {
        // A new object each time makes every call a first change. Holding it by pointer lets
        // reset() destroy it while the clock is stopped.
        auto states = std::make_unique<core::FileStates>();
        states->before_change(c.ours.db);
        benchmark::DoNotOptimize(states.get());
        state.PauseTiming();
        states.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}
BENCHMARK(BM_FirstChangeStates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
