// The command layer's own cost: dispatching, reading arguments and writing replies.
#include "app/commands.h"
#include "app/replies.h"
#include "app/settings.h"
#include "app/state.h"

#include <benchmark/benchmark.h>

#include <future>

namespace {

// Answers every call at once without a desktop, so the timings hold the command layer and not a
// clipboard.
class NullApp final : public app::AppHandle {
public:
    std::expected<void, std::string> clipboard_write(std::string_view) override { return {}; }
    std::optional<kdbx::SecureString> clipboard_read() override { return std::nullopt; }
    void emit(std::string_view, const app::OJson&) override {}
};

// The order of the members matters: the shell is built from the handle and the pool, so both are
// declared before it and destroyed after it. The state is added once all three exist.
struct Fixture {
    Fixture() {
        shell.manage(std::make_shared<app::AppState>(std::nullopt));
    }
    NullApp handle;
    app::WorkerPool pool{2};
    app::Shell shell{handle, pool};
};

// The reply is used right after invoke_handler returns, with no wait. This suits only a command
// that answers within the call; one that answers from a worker needs the promise of
// BM_DispatchAsync.
void BM_DispatchSync(benchmark::State& s) {
    Fixture f;
    for (auto _ : s) {
        std::string out;
        app::Resolver r([&](bool, const std::string& json) { out = json; });
        app::invoke_handler(f.shell, app::Invocation{"settings_get", app::Payload{}, r});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DispatchSync);

// Round trip of a task on the worker pool (the body fails at once).
void BM_DispatchAsync(benchmark::State& s) {
    Fixture f;
    for (auto _ : s) {
        // A promise can be set only once, so each iteration has its own. The wait below also keeps
        // the promise and the resolver alive until the reply has come.
        std::promise<void> done;
        app::Resolver r([&](bool, const std::string&) { done.set_value(); });
        app::invoke_handler(f.shell, app::Invocation{"vault_quick_unlock", app::Payload{}, r});
        done.get_future().wait();
    }
}
BENCHMARK(BM_DispatchAsync);

// The argument is the number of custom fields. Runs with 0 and 50 separate the cost of the fixed
// fields from that of the custom ones. The input is built once, outside the timed loop.
void BM_ReadEntryInput(benchmark::State& s) {
    app::Json input = {{"title", "Mail"}, {"username", "me"}, {"password", "secret"}, {"url", "https://x"},
                       {"notes", std::string(2000, 'n')}, {"tags", {"a", "b", "c"}}, {"otp", nullptr}};
    app::Json fields = app::Json::array();
    for (int64_t i = 0; i < s.range(0); ++i) {
        // Fields with an even number are protected, 25 of the 50, so both kinds are read.
        fields.push_back({{"key", "Field " + std::to_string(i)}, {"value", "value"}, {"protected", i % 2 == 0}});
    }
    input["customFields"] = fields;
    for (auto _ : s) {
        auto r = app::read_entry_input(input);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadEntryInput)->Arg(0)->Arg(50);

// Each summary has the same text but random ids. The modified time is set in all of them, and
// BM_WriteEntryListGeneric depends on that: it dereferences the time without a check.
std::vector<core::EntrySummary> entry_list(std::size_t count) {
    std::vector<core::EntrySummary> list(count);
    for (auto& e : list) {
        e.id = kdbx::Uuid::random();
        e.group_id = kdbx::Uuid::random();
        e.group_path = {"Work", "Mail"};
        e.title = "An entry title";
        e.username = "someone@example.org";
        e.url = "https://example.org/login";
        e.tags = {"work"};
        e.modified = kdbx::now_seconds();
    }
    return list;
}

// The `entries` reply of that many summaries, as the command table writes it.
void BM_WriteEntryList(benchmark::State& s) {
    const auto list = entry_list(static_cast<std::size_t>(s.range(0)));
    for (auto _ : s) {
        auto text = app::json_text_of(list);
        benchmark::DoNotOptimize(text);
    }
    // Counts entries, not replies, so the rates for 1,000 and 10,000 entries compare directly,
    // here and with the generic version.
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_WriteEntryList)->Arg(1000)->Arg(10000);

// The same reply built as a generic JSON value and then dumped, for comparison.
void BM_WriteEntryListGeneric(benchmark::State& s) {
    const auto list = entry_list(static_cast<std::size_t>(s.range(0)));
    for (auto _ : s) {
        app::OJson out = app::OJson::array();
        for (const auto& e : list) {
            // The fields are set by hand, so a field added to the reply must be added here too, or
            // the two benchmarks no longer write the same content.
            app::OJson o = app::OJson::object();
            o["id"] = e.id.to_string();
            o["groupId"] = e.group_id.to_string();
            o["groupPath"] = e.group_path;
            o["title"] = e.title;
            o["username"] = e.username;
            o["url"] = e.url;
            o["tags"] = e.tags;
            o["hasTotp"] = e.has_otp;
            o["attachmentCount"] = e.attachment_count;
            o["modified"] = app::time_text(*e.modified);
            o["inRecycleBin"] = e.in_recycle_bin;
            out.push_back(std::move(o));
        }
        auto text = out.dump();
        benchmark::DoNotOptimize(text);
    }
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_WriteEntryListGeneric)->Arg(1000)->Arg(10000);

// One figure covers both directions: the settings, with eight recent vaults, are written as file
// text and read back from it.
void BM_SettingsFileRoundTrip(benchmark::State& s) {
    app::Settings settings;
    for (int i = 0; i < 8; ++i) settings.recent.push_back({"/home/user/Documents/vault" + std::to_string(i) + ".kdbx", std::nullopt, true});
    for (auto _ : s) {
        auto back = app::settings_from_file_text(app::settings_file_text(settings));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_SettingsFileRoundTrip);

}  // namespace

BENCHMARK_MAIN();
