// Fuzz target for the format library's readers: every layer that takes bytes from a file.
// The first input byte picks the layer, the rest is the input:
//   0 outer header and KDF parameters   1 key file        2 hashed blocks (KDBX 3.1)
//   3 HMAC blocks (KDBX 4, fixed key)    4 bounded inflate 5 whole file, password "pw"
// Whole files whose KDF would cost much are skipped, so the fuzzer stays fast.
//
// Not built by default. clang 14 cannot compile libstdc++ 12's <expected>; fuzz/compat holds the
// part of it that the library uses:
//   clang++ -std=c++2b -Ifuzz/compat -g -O1 \
//     -fsanitize=fuzzer,address,undefined -I. fuzz/kdbx_read_fuzz.cpp \
//     kdbx/{header,key,kdf,cipher,blocks,frame_read,gzip,inner_stream}.cpp \
//     $(pkg-config --cflags --libs botan-2 libargon2 zlib pugixml) -lfmt -o kdbx_read_fuzz
//   ./kdbx_read_fuzz -max_total_time=60 -rss_limit_mb=2048 corpus/
#include "kdbx/blocks.h"
#include "kdbx/bytes.h"
#include "kdbx/frame.h"
#include "kdbx/gzip.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"
#include "kdbx/key.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        if (auto h = kdbx::read_header(in); h && h->major == 4) {
            if (auto p = kdbx::kdf_from_dictionary(h->kdf_parameters)) (void)kdbx::write_variant_dictionary(kdbx::kdf_to_dictionary(*p));
        }
        break;
    case 1: {
        kdbx::CompositeKey key;
        (void)key.set_key_file(in);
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
    case 4:
        (void)kdbx::gunzip(in, 1 << 20);
        break;
    default:
        if (cheap_kdf(in)) {
            kdbx::CompositeKey key;
            key.set_password(kdbx::as_bytes("pw"));
            (void)kdbx::open_payload(in, key);
        }
        break;
    }
    return 0;
}
