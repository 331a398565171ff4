#include "kdbx/zlib_memory.h"

#include <botan/mem_ops.h>

#include <cstdlib>
#include <cstring>

namespace kdbx {

// The size is kept in front of the block, so that the free knows how much to wipe.
voidpf wiping_alloc(voidpf, uInt items, uInt size) {
    const std::size_t n = std::size_t{items} * size;
    auto* base = static_cast<std::uint8_t*>(std::malloc(n + 16));
    if (!base) return Z_NULL;
    std::memcpy(base, &n, sizeof n);
    return base + 16;
}

void wiping_free(voidpf, voidpf address) {
    auto* base = static_cast<std::uint8_t*>(address) - 16;
    std::size_t n = 0;
    std::memcpy(&n, base, sizeof n);
    Botan::secure_scrub_memory(address, n);
    std::free(base);
}

}  // namespace kdbx
