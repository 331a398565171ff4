// Command bodies on an open vault of 10,000 entries: listing, searching and the group tree as
// replies, and one changing command with its save (serialising and writing the whole file, with
// a low key-derivation setting so that the write itself is measured).
#include "app/change_and_save.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/files.h"
#include "core/groups.h"
#include "core/search.h"
#include "vault_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

// Builds the vault, saves it in a temporary folder and installs it as the open session, so the
// benchmarks reach it through the app's state. The destructor removes the folder with the file.
struct Open {
    Open() {
        char tmpl[] = "/tmp/bench-bodies-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence a local array and not a pointer to a
        // literal.
        dir = mkdtemp(tmpl);
        auto built = bench_vault::build_vault();
        // Must come before the save below, which writes the file with these settings.
        built.vault.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::Argon2id, 0, 1ull << 20, 1, 1, 0x13};
        // The ids are taken before the vault is moved into the session.
        group = built.groups.front();
        entry = built.entries.front();
        app::Session s;
        s.path = dir / "bench.kdbx";
        s.key = core::credentials_from_password(std::string_view("bench password"));
        (void)core::vault_save_to_path(built.vault.db, s.path, s.key);
        // VaultSession::save compares this hash with the file's. If it did not match, the first
        // save would also open and merge the file, and that work would be timed.
        s.file_hash = core::sha256_of(*core::read_regular_file(s.path));
        s.database = std::move(built.vault);
        state.vault().install(std::move(s));
    }
    ~Open() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    app::AppState state{std::nullopt};
    kdbx::Uuid group;
    kdbx::Uuid entry;
};

// One state for all benchmarks here, built at the first call and destroyed at normal exit. Changes
// made by one benchmark stay for those that run after it.
Open& open() {
    static Open o;
    return o;
}

// The summaries are returned out of the read, so building the whole list is part of the time.
void BM_EntriesAll(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(open().state.vault().read(
            [](app::Session& v) -> app::AppResult<std::vector<core::EntrySummary>> { return core::entry_list_all(v.database); }));
    }
}
BENCHMARK(BM_EntriesAll)->Unit(benchmark::kMillisecond);

// Takes the window's place: clipboard writes succeed, reads find nothing and events are dropped,
// so no desktop is needed.
class NullApp final : public app::AppHandle {
public:
    std::expected<void, std::string> clipboard_write(std::string_view) override { return {}; }
    std::optional<kdbx::SecureString> clipboard_read() override { return std::nullopt; }
    void emit(std::string_view, const app::OJson&) override {}
};

// The whole `entries` call as the window's command thread makes it: arguments, listing and the
// reply's JSON text.
void BM_EntriesReply(benchmark::State& s) {
    NullApp handle;
    app::WorkerPool pool{1};
    app::Shell shell{handle, pool};
    // Shares ownership with an empty pointer: the shell gets the address of the static state, but
    // nothing is counted and nothing is deleted when the shell goes.
    shell.manage(std::shared_ptr<app::AppState>(std::shared_ptr<void>(), &open().state));
    std::size_t bytes = 0;
    for (auto _ : s) {
        // Keeps just the length of the reply; the counter below reports that of the last
        // iteration.
        app::Resolver resolver([&](bool, const std::string& json) { bytes = json.size(); });
        app::Payload payload;
        payload.json = app::Json::object();
        app::invoke_handler(shell, app::Invocation{"entries", std::move(payload), resolver});
    }
    s.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EntriesReply)->Unit(benchmark::kMillisecond);

void BM_EntriesSearch(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(open().state.vault().read([](app::Session& v) -> app::AppResult<std::vector<core::EntrySummary>> {
            return core::all_entries_listing(v.database, "ra ko");
        }));
    }
}
BENCHMARK(BM_EntriesSearch)->Unit(benchmark::kMillisecond);

void BM_Groups(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(open().state.vault().read(
            [](app::Session& v) -> app::AppResult<core::GroupNode> { return core::group_tree(v.database); }));
    }
}
BENCHMARK(BM_Groups)->Unit(benchmark::kMillisecond);

// A rename and its save of the whole 10,000-entry file.
void BM_GroupRenameAndSave(benchmark::State& s) {
    const kdbx::Uuid id = open().group;
    int n = 0;
    for (auto _ : s) {
        // The counter gives iterations in a row different names, "renamed 1" then "renamed 2", so
        // each one after the first has a real change to save.
        const std::string name = "renamed " + std::to_string(++n);
        auto r = app::change_and_save(open().state, [&](app::Session& v) -> app::AppResult<void> {
            if (auto renamed = core::group_set_name(v.database, id, name); !renamed) return app::core_fail(renamed);
            return {};
        });
        if (!r) s.SkipWithError(r.error().c_str());
    }
}
BENCHMARK(BM_GroupRenameAndSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
