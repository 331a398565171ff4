// The phases of saving the 10,000-entry vault, each on its own: the document, its compression
// and decompression, the whole file in and out, and the file's replacement on disk.
#include "core/files.h"
#include "core/saving.h"
#include "core/vault_save.h"
#include "kdbx/gzip.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"
#include "kdbx/xml.h"
#include "vault_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>

namespace {

struct Fixture {
    Fixture() {
        // BENCH_VAULT names a file to measure instead (password "bench-password"), such as the
        // one bench/save_bench.py writes.
        if (const char* given = std::getenv("BENCH_VAULT")) {
            credentials = core::credentials_from_password(std::string_view("bench-password"));
            vault = *core::vault_open_path(given, credentials);
        } else {
            vault = std::move(bench_vault::build_vault().vault);
            // A low AES-KDF setting, so that the key derivation is left out.
            vault.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::AesKdf, 1000, 0, 0, 0, 0};
            vault.db.format.cipher = kdbx::Cipher::Aes256;
            credentials = core::credentials_from_password(std::string_view("bench password"));
        }
        key = *core::make_vault_key(credentials);
        file = *core::vault_to_bytes(vault, credentials);
        const std::vector<std::uint8_t> inner_key(64, 0x42);
        auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::ChaCha20, inner_key);
        document = *kdbx::write_xml(vault.db, *stream);
        packed = *kdbx::gzip(document);
        char tmpl[] = "/tmp/bench-save-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir / "bench.kdbx";
        (void)core::vault_write_bytes(file, path);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    core::Vault vault;
    core::Credentials credentials;
    kdbx::CompositeKey key;
    kdbx::SecureBytes file, document, packed;
    std::filesystem::path dir, path;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_WriteDocument(benchmark::State& s) {
    const std::vector<std::uint8_t> inner_key(64, 0x42);
    for (auto _ : s) {
        auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::ChaCha20, inner_key);
        kdbx::PageBuffer out;
        benchmark::DoNotOptimize(kdbx::write_xml(fixture().vault.db, *stream, out));
    }
    s.counters["document_bytes"] = static_cast<double>(fixture().document.size());
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_Gzip(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(kdbx::gzip(fixture().document));
    s.counters["packed_bytes"] = static_cast<double>(fixture().packed.size());
}
BENCHMARK(BM_Gzip)->Unit(benchmark::kMillisecond);

void BM_Gunzip(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(kdbx::gunzip(fixture().packed));
}
BENCHMARK(BM_Gunzip)->Unit(benchmark::kMillisecond);

// Document, inner header, compression, encryption and blocks, with the derived key kept.
void BM_WriteFile(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(core::vault_to_bytes(fixture().vault, fixture().credentials));
    s.counters["file_bytes"] = static_cast<double>(fixture().file.size());
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);

void BM_ReadFile(benchmark::State& s) {
    for (auto _ : s) {
        kdbx::DerivedKey derived = fixture().vault.derived_key;
        benchmark::DoNotOptimize(kdbx::read_database(fixture().file, fixture().key, &derived));
    }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

// The look at the file, the write of the temporary file with its flush, the exchange, the
// backup and the read-back, as the session's save does them.
void BM_ReplaceOnDisk(benchmark::State& s) {
    for (auto _ : s) {
        auto save = core::VaultSave::begin(fixture().path);
        auto seen = save->read();
        auto written = save->commit(fixture().file);
        if (!seen || !written || !*written) s.SkipWithError("the save failed");
        benchmark::DoNotOptimize(core::read_regular_pieces(fixture().path, [](std::span<const std::uint8_t>) {}));
    }
}
BENCHMARK(BM_ReplaceOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
