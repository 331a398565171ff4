// Fuzz target for the key-file reader (XML 1.0 and 2.0, 64 hex characters, 32 raw bytes, any
// other file hashed): a file that is read gives a 32-byte component, and reading it in pieces
// (cut where the first byte says) gives the same component as reading it whole.
#include "kdbx/key.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kdbx::CompositeKey key;
    const bool read = key.set_key_file({data, size}).has_value();
    if (read && key.raw().size() != 32) std::abort();

    const std::size_t piece = size == 0 ? 1 : std::size_t{data[0]} + 1;
    kdbx::KeyFileReader reader;
    for (std::size_t at = 0; at < size; at += piece) reader.update({data + at, std::min(piece, size - at)});
    const kdbx::SecretBytes stands_for = reader.finish();
    kdbx::CompositeKey pieces;
    const bool read_in_pieces = pieces.set_key_file(stands_for).has_value();
    if (read != read_in_pieces || (read && key.raw() != pieces.raw())) std::abort();
    return 0;
}
