// Reading and writing the inner XML document of a database of 10,000 entries in 100 groups.
#include "kdbx/xml.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kdbx;

const std::vector<std::uint8_t> kInnerKey(64, 0x42);

Database make_database(int groups, int entries_per_group) {
    Database db = Database::fresh(FormatSettings{});
    db.root.name = "Root";
    for (int g = 0; g < groups; ++g) {
        Group& group = db.root.groups.emplace_back();
        group.uuid = Uuid::random();
        group.name = fmt::format("Group {}", g);
        group.times = Times::fresh();
        for (int i = 0; i < entries_per_group; ++i) {
            Entry& e = group.entries.emplace_back();
            e.uuid = Uuid::random();
            e.times = Times::fresh();
            e.set("Title", fmt::format("Account {} of group {}", i, g), false);
            e.set("UserName", fmt::format("user{}@example.com", i), false);
            e.set("Password", fmt::format("correct horse battery staple {}", i), true);
            e.set("URL", fmt::format("https://site{}.example.com/login", i), false);
            e.set("Notes", "Some notes about this account,\nspread over two lines & with <markup>.", false);
            if (i % 10 == 0) {
                Entry old = e;
                old.set("Password", "an older password", true);
                e.history.push_back(std::move(old));
            }
        }
    }
    return db;
}

const Database& database() {
    static const Database db = make_database(100, 100);
    return db;
}

void BM_WriteXml(benchmark::State& state) {
    const Database& db = database();
    std::size_t size = 0;
    for (auto _ : state) {
        auto stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
        auto out = write_xml(db, *stream);
        if (!out) state.SkipWithError(out.error().detail.c_str());
        size = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["document_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);

void BM_ReadXml(benchmark::State& state) {
    auto writer_stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
    const auto xml = write_xml(database(), *writer_stream);
    for (auto _ : state) {
        auto stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
        Database db;
        auto r = read_xml(*xml, *stream, {}, db);
        if (!r) state.SkipWithError(r.error().detail.c_str());
        benchmark::DoNotOptimize(db.root.groups.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml->size()));
}
BENCHMARK(BM_ReadXml)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
