// A whole KDBX 4.1 file, database in, bytes out, with a fresh master seed and IV on every write.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/derived_key.h"
#include "kdbx/error.h"
#include "kdbx/key.h"
#include "kdbx/model.h"

namespace kdbx {

// Writes the format settings of `db.format` (cipher, compression, inner stream, KDF) as
// KDBX 4.1 whatever `db.format`'s version says.
// The KDF seed is fresh too, unless `cache` holds a key derived with the same KDF settings and
// `key` (then it is used again; see `seal_payload`).
Result<SecureBytes> write_database(const Database& db, const CompositeKey& key, DerivedKey* cache = nullptr);
// The same handed to `out` piece by piece as it is made (see `seal_payload_to`).
Result<void> write_database_to(const Database& db, const CompositeKey& key, const ByteSink& out,
                               DerivedKey* cache = nullptr);

}  // namespace kdbx
