// SipHash fed as the merge hashes an entry's state (its length-prefixed texts and its times, as
// many small pieces) and as the health report fingerprints a password (one short piece): ours
// against Botan's object in one run, over the entries of the 10,000-entry vault. Ours stays only
// while it is the faster (core/siphash.h).
#include "core/db_merge.h"
#include "core/health.h"
#include "core/siphash.h"
#include "vault_fixture.h"

#include <benchmark/benchmark.h>
#include <botan/mac.h>

namespace {

// On a little-endian machine these two words lie in memory as the bytes 00 to 0f. The Botan loop
// reads them as 16 bytes, while ours takes the words.
const std::array<std::uint64_t, 2> kKey = {0x0706050403020100u, 0x0f0e0d0c0b0a0908u};

// Collects pointers once, so that walking the tree is not measured. They point into the static
// vault, which is const and outlives the benchmarks. The walk takes the entries at the second
// level of groups: 90 subgroups of 100 entries, hence 9,000 pointers, and the item counts below
// use that size.
const std::vector<const kdbx::Entry*>& entries() {
    static const bench_vault::Built built = bench_vault::build_vault();
    static const std::vector<const kdbx::Entry*> all = [] {
        std::vector<const kdbx::Entry*> out;
        for (const auto& group : built.vault.db.root.groups)
            for (const auto& sub : group.groups)
                for (const auto& e : sub.entries) out.push_back(&e);
        return out;
    }();
    return all;
}

// A view of the same memory without a copy, valid only as long as the text behind it.
std::span<const std::uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Ends the running hash and returns its 8 bytes as a number in the machine's byte order. That is
// enough here, as the results are only folded together and not compared with ours.
std::uint64_t finished(Botan::MessageAuthenticationCode& mac) {
    std::uint8_t out[8];
    mac.final(out);
    std::uint64_t h;
    std::memcpy(&h, out, 8);
    return h;
}

// The pieces of one entry, in the order and shape the merge feeds them.
template <class Feed>
void feed_entry(const kdbx::Entry& e, Feed&& feed) {
    // Every number goes in as a full 8 bytes, even a flag or a length, which is what makes the
    // pieces many and small.
    const auto number = [&](std::uint64_t v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        feed(std::span<const std::uint8_t>(b, 8));
    };
    number('e');
    for (const auto& f : e.strings) {
        // The length goes before each text so that boundaries count. Key "ab" with value "c" feeds
        // 2, ab, 1, c, while "a" with "bc" feeds 1, a, 2, bc; without lengths both would feed abc.
        number(f.key.size());
        feed(bytes_of(f.key));
        number(f.value.size());
        feed(bytes_of(f.value.view()));
        number(f.protect);
    }
    // An entry without a modification time feeds the zero time, so the number of pieces stays the
    // same.
    for (kdbx::Time t : {e.times.creation, e.times.last_modification.value_or(kdbx::Time{}), e.times.expiry})
        number(static_cast<std::uint64_t>(t.time_since_epoch().count()));
}

void BM_EntryStatesOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::uint64_t all = 0;
        for (const kdbx::Entry* e : entries()) {
            core::SipHash hash(kKey);
            feed_entry(*e, [&](std::span<const std::uint8_t> piece) { hash.update(piece); });
            // Folding the hashes into one value that is then kept stops the compiler from dropping
            // any of them.
            all ^= hash.finish();
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries().size()));
}
BENCHMARK(BM_EntryStatesOurs)->Unit(benchmark::kMillisecond);

void BM_EntryStatesBotan(benchmark::State& state) {
    // One object serves the whole run, so its creation is not timed; setting the key for each
    // entry is.
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("SipHash(2,4)");
    for (auto _ : state) {
        std::uint64_t all = 0;
        for (const kdbx::Entry* e : entries()) {
            mac->set_key(reinterpret_cast<const std::uint8_t*>(kKey.data()), 16);  // a finished hash forgets its key
            feed_entry(*e, [&](std::span<const std::uint8_t> piece) { mac->update(piece.data(), piece.size()); });
            all ^= finished(*mac);
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries().size()));
}
BENCHMARK(BM_EntryStatesBotan)->Unit(benchmark::kMillisecond);

// The whole state of every entry, as the merge computes it.
void BM_EntryStateOfEveryEntry(benchmark::State& state) {
    // This vault only supplies the database argument, as the entries come from the one built in
    // entries(). The same fixed seed feeds both builds.
    static const bench_vault::Built built = bench_vault::build_vault();
    for (auto _ : state) {
        std::uint64_t all = 0;
        for (const kdbx::Entry* e : entries()) all ^= core::entry_state(*e, built.vault.db);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries().size()));
}
BENCHMARK(BM_EntryStateOfEveryEntry)->Unit(benchmark::kMillisecond);

void BM_PasswordFingerprintsOurs(benchmark::State& state) {
    const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        std::uint64_t all = 0;
        for (const kdbx::Entry* e : entries()) {
            const kdbx::StringField* pw = e->field("Password");
            // An entry without a password field is hashed as empty text, here and in the Botan
            // version, so both do the same number of hashes.
            all ^= core::siphash13(key, bytes_of(pw ? pw->value.view() : ""));
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries().size()));
}
BENCHMARK(BM_PasswordFingerprintsOurs)->Unit(benchmark::kMillisecond);

void BM_PasswordFingerprintsBotan(benchmark::State& state) {
    const std::array<std::uint8_t, 16> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // One round per block and three at the end, to match siphash13 above; the entry states use the
    // 2,4 variant.
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("SipHash(1,3)");
    for (auto _ : state) {
        std::uint64_t all = 0;
        for (const kdbx::Entry* e : entries()) {
            mac->set_key(key.data(), key.size());
            const kdbx::StringField* pw = e->field("Password");
            const std::string_view v = pw ? pw->value.view() : "";
            mac->update(bytes_of(v).data(), v.size());
            all ^= finished(*mac);
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries().size()));
}
BENCHMARK(BM_PasswordFingerprintsBotan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
