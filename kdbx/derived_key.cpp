/*
 * Derives the transformed key, or takes it from a cache that was filled with the same parameters
 * and key.
 */
#include "kdbx/derived_key.h"

#include <botan/mem_ops.h>

namespace kdbx {
namespace {

bool same_composite(const SecretBytes& kept, const CompositeKey& key) {
    const SecretBytes raw = key.raw();
    // The sizes are compared first because the constant-time comparison reads raw.size() bytes
    // from both sides.
    return kept.size() == raw.size() && Botan::constant_time_compare(kept.data(), raw.data(), raw.size());
}

}  // namespace

bool DerivedKey::fits(const KdfParameters& wanted, const CompositeKey& key) const {
    // The composite key is compared last, so its raw bytes are brought out only when everything
    // else matches.
    return !transformed.empty() && params.settings == wanted.settings && params.seed == wanted.seed &&
           params.secret == wanted.secret && params.associated == wanted.associated && same_composite(composite, key);
}

bool DerivedKey::fits_settings(const KdfSettings& wanted, const CompositeKey& key) const {
    return !transformed.empty() && params.settings == wanted && same_composite(composite, key);
}

Result<SecureBytes> transformed_key(const KdfParameters& params, const CompositeKey& key, DerivedKey* cache) {
    if (cache && cache->fits(params, key)) return cache->transformed;
    auto kdf = make_kdf(params);
    if (!kdf) return std::unexpected(kdf.error());
    auto transformed = (*kdf)->transform(key.raw());
    if (!transformed) return std::unexpected(transformed.error());
    // Stored only after a successful derivation, so a failure leaves the old entry usable. The key
    // is copied, as it is also the answer.
    if (cache) *cache = DerivedKey{params, key.raw(), *transformed};
    return transformed;
}

}  // namespace kdbx
