#include "kdbx/gzip.h"

#include <zlib.h>

namespace kdbx {

Result<SecureBytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail(Errc::Damaged, "gzip: cannot start inflate");
    SecureBytes out;
    SecureBytes chunk(64 * 1024);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return fail(Errc::Damaged, "gzip: the compressed data is damaged");
        }
        const std::size_t produced = chunk.size() - z.avail_out;
        if (out.size() + produced > limit) {
            inflateEnd(&z);
            return fail(Errc::Resources, "gzip: the uncompressed data is too large");
        }
        // Grow through a wiping buffer: never leave a stale plaintext copy behind.
        if (out.size() + produced > out.capacity()) {
            SecureBytes grown;
            grown.reserve(std::max(out.capacity() * 2, out.size() + produced));
            grown.assign(out.begin(), out.end());
            out.swap(grown);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (rc != Z_STREAM_END && z.avail_in == 0 && produced == 0) {
            inflateEnd(&z);
            return fail(Errc::Damaged, "gzip: unexpected end of compressed data");
        }
    }
    inflateEnd(&z);
    return out;
}

Result<SecureBytes> gzip(std::span<const std::uint8_t> data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(Errc::Write, "gzip: cannot start deflate");
    SecureBytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return fail(Errc::Write, "gzip: compression failed");
    out.resize(z.total_out);
    return out;
}

}  // namespace kdbx
