// Fuzz target for the key-file reader (XML 1.0 and 2.0, 64 hex characters, 32 raw bytes, any
// other file hashed): a file that is read gives a 32-byte component.
#include "kdbx/key.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kdbx::CompositeKey key;
    if (key.set_key_file({data, size}) && key.raw().size() != 32) std::abort();
    return 0;
}
