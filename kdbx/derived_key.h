// The transformed key of a file: the KDF parameters (seed included), the composite key they
// were applied to and the result. A caller that keeps it can write again with the same
// credentials and KDF settings without running the key derivation; the master seed and IV
// are still drawn fresh for every write.
#pragma once

#include "kdbx/error.h"
#include "kdbx/kdf.h"
#include "kdbx/key.h"

namespace kdbx {

struct DerivedKey {
    KdfParameters params;
    SecretBytes composite;    // the composite key the derivation started from
    SecureBytes transformed;  // empty: nothing derived yet

    // Made from exactly these parameters (seed, secret and associated data included) and key.
    bool fits(const KdfParameters& wanted, const CompositeKey& key) const;
    // Made with these settings and key, whatever its seed.
    bool fits_settings(const KdfSettings& wanted, const CompositeKey& key) const;
};

// The transformed key for `params` and `key`: the one in `cache` when it fits, else a new
// derivation, which is stored in `cache` when one is given.
Result<SecureBytes> transformed_key(const KdfParameters& params, const CompositeKey& key, DerivedKey* cache);

}  // namespace kdbx
