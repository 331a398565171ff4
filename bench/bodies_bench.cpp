// Command bodies on an open vault of 10,000 entries: listing, searching and the group tree as
// replies, and one changing command with its save (serialising and writing the whole file, with
// a low key-derivation setting so that the write itself is measured).
#include "app/state.h"
#include "core/files.h"
#include "vault_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

struct Open {
    Open() {
        char tmpl[] = "/tmp/bench-bodies-XXXXXX";
        dir = mkdtemp(tmpl);
        auto built = bench_vault::build_vault();
        built.vault.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::Argon2id, 0, 1ull << 20, 1, 1, 0x13};
        group = built.groups.front();
        entry = built.entries.front();
        app::Session s;
        s.path = dir / "bench.kdbx";
        s.key = core::credentials_from_password(std::string_view("bench password"));
        (void)core::vault_save_to_path(built.vault.db, s.path, s.key);
        s.file_hash = core::sha256_of(*core::read_regular_file(s.path));
        s.database = std::move(built.vault);
        state.install_session(std::move(s));
    }
    ~Open() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    app::AppState state{std::nullopt};
    kdbx::Uuid group;
    kdbx::Uuid entry;
};

Open& open() {
    static Open o;
    return o;
}

void BM_EntriesAll(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(open().state.entries(std::nullopt, std::nullopt));
}
BENCHMARK(BM_EntriesAll)->Unit(benchmark::kMillisecond);

void BM_EntriesSearch(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(open().state.entries(std::nullopt, std::string("ra ko")));
}
BENCHMARK(BM_EntriesSearch)->Unit(benchmark::kMillisecond);

void BM_Groups(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(open().state.groups());
}
BENCHMARK(BM_Groups)->Unit(benchmark::kMillisecond);

// A rename and its save of the whole 10,000-entry file.
void BM_GroupRenameAndSave(benchmark::State& s) {
    const std::string id = open().group.to_string();
    int n = 0;
    for (auto _ : s) {
        auto r = open().state.group_rename(id, "renamed " + std::to_string(++n));
        if (!r) s.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_GroupRenameAndSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
