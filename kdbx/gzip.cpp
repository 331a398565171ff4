#include "kdbx/gzip.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace kdbx {

Result<SecureBytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail(Errc::Damaged, "gzip: cannot start inflate");
    // The gzip trailer's size field (the length modulo 2^32) sizes the first buffer, bounded by
    // the limit and by deflate's largest ratio, so that a lying trailer costs no more than that.
    std::size_t first = 64 * 1024;
    if (data.size() >= 18) {
        const auto* t = data.data() + data.size() - 4;
        const std::size_t stated = std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 |
                                   std::size_t{t[3]} << 24;
        first = std::max(first, std::min({stated + 1, limit + 1, data.size() * 1032}));
    }
    // Inflate straight into a wiping buffer; growing copies into a new one and wipes the old.
    SecureBytes out(first);
    std::size_t used = 0;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (used == out.size()) {
            if (used > limit) break;
            SecureBytes grown(std::min(out.size() * 2, limit + 1));
            std::memcpy(grown.data(), out.data(), used);
            out.swap(grown);
        }
        const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return fail(Errc::Damaged, "gzip: the compressed data is damaged");
        }
        const std::size_t produced = room - z.avail_out;
        used += produced;
        if (rc != Z_STREAM_END && z.avail_in == 0 && produced == 0) {
            inflateEnd(&z);
            return fail(Errc::Damaged, "gzip: unexpected end of compressed data");
        }
    }
    inflateEnd(&z);
    if (used > limit) return fail(Errc::Resources, "gzip: the uncompressed data is too large");
    out.resize(used);
    return out;
}

Result<SecureBytes> gzip(std::span<const std::uint8_t> data) {
    z_stream z{};
    // The fastest level: a fifth larger than the default, in a third of the time every save pays.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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
