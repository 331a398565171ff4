#include "kdbx/gzip.h"

#include <algorithm>

#include <zlib.h>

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

std::unexpected<Error> too_large() { return fail(Errc::TooLarge, "gzip: the uncompressed data is too large"); }

}  // namespace

// Honest streams inflate once into a buffer of the size that the gzip trailer states (the
// length modulo 2^32, which zlib checks at the end). A stream that does not fit is counted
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
    std::size_t total = 0;
    {
        Inflater z(data);
        SecureBytes out(std::min(first, limit + 1));
        std::size_t produced = 0;
        auto state = z.fill(out, produced);
        if (!state) return std::unexpected(state.error());
        if (*state == Inflater::State::Done) {
            if (produced > limit) return too_large();
            out.resize(produced);
            return out;
        }
        total = produced;
        if (total > limit) return too_large();
        SecureBytes().swap(out);  // wiped and freed before counting the rest
        SecureBytes scratch(kChunk);
        for (;;) {
            state = z.fill(scratch, produced);
            if (!state) return std::unexpected(state.error());
            total += produced;
            if (total > limit) return too_large();
            if (*state == Inflater::State::Done) break;
        }
    }
    Inflater z(data);
    SecureBytes out(total);
    std::size_t produced = 0;
    auto state = z.fill(out, produced);
    if (!state) return std::unexpected(state.error());
    if (*state != Inflater::State::Done || produced != total) {
        // Only a total that filled the buffer exactly: the stream must end there.
        std::uint8_t probe[1];
        auto end = z.fill(probe, produced);
        if (!end) return std::unexpected(end.error());
        if (*end != Inflater::State::Done || produced != 0) return fail(Errc::Damaged, "gzip: the compressed data changed");
    }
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
