// Fuzz target for the format library's readers: every layer that takes bytes from a file.
// The first input byte picks the layer, the rest is the input:
//   0 outer header and KDF parameters   1 key file        2 hashed blocks (KDBX 3.1)
//   3 HMAC blocks (KDBX 4, fixed key)    4 bounded inflates 5 whole file to the model, password "pw"
//   6 decrypted KDBX 4 payload (inner header and XML), framed here so that it gets past the HMACs
// Whole files whose KDF would cost much are skipped, so the fuzzer stays fast.
//
// Built and run as fuzz/CMakeLists.txt and scripts/fuzz describe.
#include "kdbx/blocks.h"
#include "kdbx/cipher.h"
#include "kdbx/bytes.h"
#include "kdbx/gzip.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"
#include "kdbx/key.h"
#include "kdbx/reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool cheap_kdf(std::span<const std::uint8_t> file) {
    auto h = kdbx::read_header(file);
    if (!h) return true;  // fails before any key derivation
    if (h->major == 3) return h->transform_rounds <= 10000;
    auto p = kdbx::kdf_from_dictionary(h->kdf_parameters);
    if (!p) return true;
    const auto& s = p->settings;
    if (s.kind == kdbx::KdfKind::AesKdf) return s.rounds <= 10000;
    return s.memory <= (8u << 20) && s.iterations <= 4 && s.parallelism <= 8;
}

// A KDBX 4.1 file around `content`: AES-KDF with one round, AES-256, no compression.
kdbx::Bytes frame(std::span<const std::uint8_t> content, const kdbx::CompositeKey& key) {
    kdbx::KdfParameters params;
    params.settings = {kdbx::KdfKind::AesKdf, 1, 0, 0, 0, 0};
    params.seed.assign(32, 3);
    kdbx::OuterHeader h;
    h.cipher = kdbx::Cipher::Aes256;
    h.compression = kdbx::Compression::None;
    h.master_seed.assign(32, 1);
    h.encryption_iv.assign(16, 2);
    h.kdf_parameters = kdbx::kdf_to_dictionary(params);
    const auto transformed = *(*kdbx::make_kdf(params))->transform(key.raw());
    const kdbx::SecureBytes mac_key = kdbx::hmac_key(h.master_seed, transformed);
    const auto encrypted =
        *kdbx::encrypt_payload(h.cipher, kdbx::payload_key(h.master_seed, transformed), h.encryption_iv, content);
    kdbx::Bytes out = kdbx::write_header4(h);
    const kdbx::Bytes header = out;
    kdbx::put_bytes(out, kdbx::sha256(header));
    kdbx::put_bytes(out, kdbx::header_hmac(header, mac_key));
    kdbx::put_bytes(out, kdbx::write_hmac_blocks(encrypted, mac_key));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    kdbx::CompositeKey key;
    key.set_password(kdbx::as_bytes("pw"));
    switch (data[0] % 7) {
    case 0:
        if (auto h = kdbx::read_header(in); h && h->major == 4) {
            if (auto p = kdbx::kdf_from_dictionary(h->kdf_parameters)) (void)kdbx::write_variant_dictionary(kdbx::kdf_to_dictionary(*p));
        }
        break;
    case 1: {
        kdbx::CompositeKey file_key;
        (void)file_key.set_key_file(in);
        break;
    }
    case 2:
        (void)kdbx::read_hashed_blocks(in);
        break;
    case 3: {
        static const kdbx::Bytes mac_key(64, 0x42);
        (void)kdbx::read_hmac_blocks(in, mac_key);
        break;
    }
    case 4: {
        // The one-pass inflate and the one that gives its input back as it goes agree.
        auto whole = kdbx::gunzip(in, 1 << 20);
        kdbx::PageBuffer compressed;
        compressed.append(in.data(), in.size());
        auto released = kdbx::gunzip_pages(std::move(compressed), 1 << 20, false);
        if (whole.has_value() != released.has_value()) __builtin_trap();
        if (whole && !std::ranges::equal(*whole, released->bytes())) __builtin_trap();
        break;
    }
    case 5:
        if (cheap_kdf(in)) (void)kdbx::read_database(in, key);
        break;
    default:
        (void)kdbx::read_database(frame(in, key), key);
        break;
    }
    return 0;
}
