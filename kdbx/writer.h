// A whole KDBX 4.1 file, database in, bytes out, with fresh seeds, salts and IVs on every write.
#pragma once

#include "kdbx/error.h"
#include "kdbx/key.h"
#include "kdbx/model.h"

namespace kdbx {

// Writes the format settings of `db.format` (cipher, compression, inner stream, KDF) as
// KDBX 4.1 whatever `db.format`'s version says.
Result<SecureBytes> write_database(const Database& db, const CompositeKey& key);

}  // namespace kdbx
