// Reading and writing the inner XML document of a database of 10,000 entries in 100 groups, and
// of one whose 100 entries each hold a note of 64 KiB, where the scans over long texts tell.
#include "kdbx/xml.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kdbx;

// Writer and reader must use the same key and cipher, or protected values would not decrypt to
// what was written.
const std::vector<std::uint8_t> kInnerKey(64, 0x42);

Database make_database(int groups, int entries_per_group) {
    Database db = Database::fresh(FormatSettings{});
    db.root.name = "Root";
    for (int g = 0; g < groups; ++g) {
        // This reference holds only until the next group is added, which may move the vector; it
        // is used within its own iteration alone.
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
            // The last argument marks the value as protected, so passwords pass through the inner
            // stream while the other fields are written plainly.
            e.set("Password", fmt::format("correct horse battery staple {}", i), true);
            e.set("URL", fmt::format("https://site{}.example.com/login", i), false);
            // The ampersand and the angle brackets need escaping in XML, so each entry exercises
            // that path.
            e.set("Notes", "Some notes about this account,\nspread over two lines & with <markup>.", false);
            // Entries 0, 10, 20 and so on get one older version, 1,000 in the large database. The
            // copy is made before anything is added to the history, so the old version has an
            // empty history itself.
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

const Database& long_texts() {
    // One group of 100 entries with notes of just over 65,536 bytes, about 6.4 MiB of text. The
    // current length is printed into each line, so the lines differ. The ten older versions were
    // copied earlier and keep the short note.
    static const Database db = [] {
        Database d = make_database(1, 100);
        std::string note;
        while (note.size() < (64 << 10)) note += fmt::format("Line {} of a long note, with plain words and numbers.\n", note.size());
        for (Entry& e : d.root.groups[0].entries) e.set("Notes", note, false);
        return d;
    }();
    return db;
}

void write_xml_of(benchmark::State& state, const Database& db) {
    std::size_t size = 0;
    for (auto _ : state) {
        // The stream moves forward as it encrypts, so each document needs a new one that starts at
        // the beginning.
        auto stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
        auto out = write_xml(db, *stream);
        if (!out) state.SkipWithError(out.error().detail.c_str());
        size = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["document_bytes"] = static_cast<double>(size);
}

void BM_WriteXml(benchmark::State& state) { write_xml_of(state, database()); }
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);

void BM_WriteXmlLongTexts(benchmark::State& state) { write_xml_of(state, long_texts()); }
BENCHMARK(BM_WriteXmlLongTexts)->Unit(benchmark::kMillisecond);

// The document is written once before the loop, so only reading is timed.
void read_xml_of(benchmark::State& state, const Database& source) {
    auto writer_stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
    const auto xml = write_xml(source, *writer_stream);
    for (auto _ : state) {
        // A fresh stream starts where the writer's did; protected values decrypt only if they are
        // taken in the same order.
        auto stream = make_inner_stream(InnerCipher::ChaCha20, kInnerKey);
        // A new target for each read; its destruction at the end of the iteration is part of the
        // measured time.
        Database db;
        auto r = read_xml(*xml, *stream, {}, db);
        if (!r) state.SkipWithError(r.error().detail.c_str());
        benchmark::DoNotOptimize(db.root.groups.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml->size()));
}

void BM_ReadXml(benchmark::State& state) { read_xml_of(state, database()); }
BENCHMARK(BM_ReadXml)->Unit(benchmark::kMillisecond);

void BM_ReadXmlLongTexts(benchmark::State& state) { read_xml_of(state, long_texts()); }
BENCHMARK(BM_ReadXmlLongTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
