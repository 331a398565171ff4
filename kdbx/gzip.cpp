#include "kdbx/gzip.h"

#include "kdbx/page_buffer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace kdbx {
namespace {

// One pass of inflate over the whole input, writing into buffers that the caller hands in.
class Inflater {
public:
    explicit Inflater(std::span<const std::uint8_t> data) {
        ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
        z_.next_in = const_cast<Bytef*>(data.data());
        z_.avail_in = static_cast<uInt>(data.size());
    }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    enum class State { Started, Full, Done };

    // Fills `out` as far as the stream goes; `produced` is how much was written.
    Result<State> fill(std::span<std::uint8_t> out, std::size_t& produced) {
        if (!ok_) return fail(Errc::Damaged, "gzip: cannot start inflate");
        produced = 0;
        while (produced < out.size()) {
            const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
            z_.next_out = out.data() + produced;
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return fail(Errc::Damaged, "gzip: the compressed data is damaged");
            const std::size_t n = room - z_.avail_out;
            produced += n;
            if (rc == Z_STREAM_END) return State::Done;
            if (z_.avail_in == 0 && n == 0) return fail(Errc::Damaged, "gzip: unexpected end of compressed data");
        }
        return State::Full;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

enum class Whole { Done, TooSmall };

// Inflates the whole stream into `out` in one call; the output's size becomes the stream's.
// The stream's CRC-32 and stated length are checked; bytes after it are left alone.
Result<Whole> inflate_whole(std::span<const std::uint8_t> data, SecureBytes& out) {
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) return fail(Errc::Resources, "gzip: cannot start inflate");
    std::size_t used_in = 0, produced = 0;
    switch (libdeflate_gzip_decompress_ex(d.get(), data.data(), data.size(), out.data(), out.size(), &used_in,
                                          &produced)) {
    case LIBDEFLATE_SUCCESS:
        out.resize(produced);
        return Whole::Done;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return Whole::TooSmall;
    default:
        return fail(Errc::Damaged, "gzip: the compressed data is damaged");
    }
}

std::unexpected<Error> too_large() { return fail(Errc::TooLarge, "gzip: the uncompressed data is too large"); }

}  // namespace

// Honest streams inflate once into a buffer of the size that the gzip trailer states (the
// length modulo 2^32, which is checked at the end). A stream that does not fit is counted
// without being kept, in a small buffer, and refused beyond the limit; one within it is
// inflated again into a buffer of its exact size. Memory therefore never passes the limit (or
// the output's real size) plus one small buffer, and nothing is copied while growing.
Result<SecureBytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::size_t first = kChunk;
    if (data.size() >= 18) {
        const auto* t = data.data() + data.size() - 4;
        const std::size_t stated = std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 |
                                   std::size_t{t[3]} << 24;
        // Bounded by the limit and by deflate's largest ratio, so that a lying trailer costs no
        // more than that.
        first = std::max(first, std::min({stated + 1, limit + 1, data.size() * 1032}));
    }
    {
        SecureBytes out(std::min(first, limit + 1));
        auto whole = inflate_whole(data, out);
        if (!whole) return std::unexpected(whole.error());
        if (*whole == Whole::Done) {
            if (out.size() > limit) return too_large();
            return out;
        }
    }  // wiped and freed before counting
    std::size_t total = 0;
    {
        Inflater z(data);
        SecureBytes scratch(kChunk);
        for (;;) {
            std::size_t produced = 0;
            auto state = z.fill(scratch, produced);
            if (!state) return std::unexpected(state.error());
            total += produced;
            if (total > limit) return too_large();
            if (*state == Inflater::State::Done) break;
        }
    }
    // One byte of room past the counted size tells a stream that changed from one that fits.
    SecureBytes out(total + 1);
    auto whole = inflate_whole(data, out);
    if (!whole) return std::unexpected(whole.error());
    if (*whole != Whole::Done || out.size() != total) return fail(Errc::Damaged, "gzip: the compressed data changed");
    return out;
}

// The fastest level: a fifth larger than the default, in a fraction of the time every save pays.
Result<SecureBytes> gzip(std::span<const std::uint8_t> data) try {
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(1));
    if (!c) return fail(Errc::Resources, "gzip: cannot start deflate");
    // Room for the worst case, of which only what is written is ever touched.
    PageBuffer packed(libdeflate_gzip_compress_bound(c.get(), data.size()));
    const std::size_t n =
        libdeflate_gzip_compress(c.get(), data.data(), data.size(), packed.data(), packed.capacity());
    if (n == 0) return fail(Errc::Write, "gzip: compression failed");
    return SecureBytes(packed.data(), packed.data() + n);
} catch (const std::bad_alloc&) {
    return fail(Errc::Resources, "gzip: not enough memory to compress");
}

}  // namespace kdbx
