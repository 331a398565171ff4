// Key derivation: AES-KDF and Argon2 (d and id, versions 0x10 and 0x13), and their KDBX 4
// variant-dictionary form.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <memory>
#include <span>

namespace kdbx {

// The settings of a KDF as a file holds them: the kind and parameters and the per-file seed
// (AES-KDF) or salt (Argon2), plus Argon2's optional secret key and associated data.
struct KdfParameters {
    KdfSettings settings;
    Bytes seed;
    Bytes secret;
    Bytes associated;
};

class Kdf {
public:
    virtual ~Kdf() = default;
    // Turns the 32-byte composite key into the 32-byte transformed key.
    virtual Result<SecureBytes> transform(std::span<const std::uint8_t> key) const = 0;
};

// Settings whose estimated time on this machine is beyond this are refused before deriving:
// ten minutes is far beyond any setting that a person waits for, on a slower machine too.
inline constexpr std::uint64_t kKdfTimeLimitSeconds = 600;

// The estimated time of deriving with `settings` on this machine, in seconds, from short
// measurements of AES rounds, Argon2 blocks and thread starts made once per process. The
// estimate leans low (perfect use of the cores, blocks that stay in the cache), so only
// settings that are surely too slow are refused.
double kdf_seconds_estimate(const KdfSettings& settings);
// The same on a machine far slower than any real one, without measuring: settings within the
// limit here need no measurement.
double kdf_seconds_bound(const KdfSettings& settings);

// Checks the parameters (ranges, memory the machine can give, estimated time) and makes the
// KDF. Too slow: Errc::KdfTooSlow; more memory than the machine has: Errc::Resources; both
// with `Error::kdf` naming the setting.
Result<std::unique_ptr<Kdf>> make_kdf(const KdfParameters& params);

// Which Argon2 implementation runs. Auto is libargon2: it does both versions, the optional
// secret and associated data, and measured faster (bench/kdf_bench.cpp). Botan (0x13 only, no
// secret or associated data, at most 128 lanes and 8 GiB) can be asked for by name.
enum class Argon2Impl : std::uint8_t { Auto, Botan, Libargon2 };
Result<SecureBytes> argon2_raw(Argon2Impl impl, KdfKind kind, std::uint32_t version,
                               std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                               std::uint64_t memory_bytes, std::uint64_t iterations,
                               std::uint32_t parallelism, std::size_t out_len = 32,
                               std::span<const std::uint8_t> secret = {},
                               std::span<const std::uint8_t> associated = {});

// KDBX 4: reads the KDF parameters dictionary ($UUID and the kind's keys), and writes one.
Result<KdfParameters> kdf_from_dictionary(const std::vector<VariantItem>& items);
std::vector<VariantItem> kdf_to_dictionary(const KdfParameters& params);

// Fresh parameters for writing: the settings with a new random 32-byte seed or salt.
KdfParameters fresh_kdf_parameters(const KdfSettings& settings);

}  // namespace kdbx
