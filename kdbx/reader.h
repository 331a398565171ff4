// A whole KDBX file (3.1 or 4.x), bytes in, database out.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/derived_key.h"
#include "kdbx/error.h"
#include "kdbx/key.h"
#include "kdbx/model.h"

#include <span>

namespace kdbx {

// The database keeps the file's format settings (version, cipher, compression, inner stream,
// KDF kind and parameters, public custom data). `cache`: as `open_payload` takes it.
Result<Database> read_database(std::span<const std::uint8_t> file, const CompositeKey& key,
                               DerivedKey* cache = nullptr);
// The same read from a stream (see `open_payload`).
Result<Database> read_database(ByteStream& file, const CompositeKey& key, DerivedKey* cache = nullptr);

}  // namespace kdbx
