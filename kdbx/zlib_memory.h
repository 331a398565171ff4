// zlib's own memory holds plain text (its window): these allocate it and wipe it before it is
// freed. Set them as a z_stream's zalloc and zfree.
#pragma once

#include <zlib.h>

namespace kdbx {

voidpf wiping_alloc(voidpf opaque, uInt items, uInt size);
void wiping_free(voidpf opaque, voidpf address);

}  // namespace kdbx
