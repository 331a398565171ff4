#include "kdbx/gzip.h"

#include "kdbx/fault_ahead.h"
#include "kdbx/helper_thread.h"
#include "kdbx/page_buffer.h"
#include "kdbx/zlib_memory.h"

#include <libdeflate.h>
#include <zlib.h>

#include <botan/mem_ops.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace kdbx {
namespace {

// One pass of inflate over the whole input, writing into buffers that the caller hands in.
class Inflater {
public:
    explicit Inflater(std::span<const std::uint8_t> data) {
        z_.zalloc = wiping_alloc;
        z_.zfree = wiping_free;
        const int rc = inflateInit2(&z_, 16 + MAX_WBITS);
        ok_ = rc == Z_OK;
        no_memory_ = rc == Z_MEM_ERROR;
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
        if (!ok_) return fail(no_memory_ ? Errc::NoMemory : Errc::Damaged, "gzip: cannot start inflate");
        produced = 0;
        while (produced < out.size()) {
            const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
            z_.next_out = out.data() + produced;
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_MEM_ERROR) return fail(Errc::NoMemory, "gzip: not enough memory to inflate");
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
    bool no_memory_ = false;
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates the whole stream into `out` (room for `room` bytes) in one call: the size of the
// stream's output, or nothing when it does not fit. The stream's CRC-32 and stated length are
// checked; bytes after it are left alone.
Result<std::optional<std::size_t>> inflate_whole(std::span<const std::uint8_t> data, std::uint8_t* out,
                                                 std::size_t room) {
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) return fail(Errc::NoMemory, "gzip: cannot start inflate");
    std::size_t used_in = 0, produced = 0;
    switch (libdeflate_gzip_decompress_ex(d.get(), data.data(), data.size(), out, room, &used_in, &produced)) {
    case LIBDEFLATE_SUCCESS:
        return produced;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return std::nullopt;
    default:
        return fail(Errc::Damaged, "gzip: the compressed data is damaged");
    }
}

std::unexpected<Error> too_large() { return fail(Errc::TooLarge, "gzip: the uncompressed data is too large"); }

// The output buffers: one of `n` bytes of room, and its size set to what was written.
SecureBytes make_output(std::size_t n, SecureBytes*) { return SecureBytes(n); }
PageBuffer make_output(std::size_t n, PageBuffer*) { return PageBuffer(n); }
void set_written(SecureBytes& out, std::size_t n) { out.resize(n); }
void set_written(PageBuffer& out, std::size_t n) { out.commit(n); }

// Honest streams inflate once into a buffer of the size that the gzip trailer states (the
// length modulo 2^32, which is checked at the end). A stream that does not fit is counted
// without being kept, in a small buffer, and refused beyond the limit; one within it is
// inflated again into a buffer of its exact size. Memory therefore never passes the limit (or
// the output's real size) plus one small buffer, and nothing is copied while growing.
template <class Buffer>
Result<Buffer> inflate_bounded(std::span<const std::uint8_t> data, std::size_t limit) {
    constexpr std::size_t kChunk = 64 * 1024;
    // Bounded by the limit and by deflate's largest ratio, so that a lying trailer costs no more
    // than that.
    const std::size_t first =
        std::max(kChunk, std::min({gzip_stated_size(data) + 1, limit + 1, data.size() * kDeflateMaxRatio}));
    {
        const std::size_t room = std::min(first, limit + 1);
        Buffer out = make_output(room, static_cast<Buffer*>(nullptr));
        std::optional<FaultAhead> ahead;
        if constexpr (std::is_same_v<Buffer, PageBuffer>) ahead.emplace(out.data(), FaultAhead::reach(room, data.size()));
        auto whole = inflate_whole(data, out.data(), room);
        ahead.reset();
        if (!whole) return std::unexpected(whole.error());
        if (*whole) {
            if (**whole > limit) return too_large();
            set_written(out, **whole);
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
    Buffer out = make_output(total + 1, static_cast<Buffer*>(nullptr));
    auto whole = inflate_whole(data, out.data(), total + 1);
    if (!whole) return std::unexpected(whole.error());
    if (!*whole || **whole != total) return fail(Errc::Damaged, "gzip: the compressed data changed");
    set_written(out, total);
    return out;
}

}  // namespace

std::size_t gzip_stated_size(std::span<const std::uint8_t> data) {
    if (data.size() < 18) return 0;
    const auto* t = data.data() + data.size() - 4;
    return std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 | std::size_t{t[3]} << 24;
}

Result<SecureBytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit) {
    return inflate_bounded<SecureBytes>(data, limit);
}

Result<PageBuffer> gunzip_to_pages(std::span<const std::uint8_t> data, std::size_t limit) try {
    return inflate_bounded<PageBuffer>(data, limit);
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "gzip: not enough memory to inflate");
}

namespace {

// Inflates with zlib into pages, giving back the compressed pages behind it every few MiB.
Result<PageBuffer> inflate_releasing(PageBuffer& in, std::size_t stated, std::size_t limit) {
    constexpr std::size_t kStep = std::size_t{4} << 20;
    z_stream z{};
    z.zalloc = wiping_alloc;
    z.zfree = wiping_free;
    if (const int rc = inflateInit2(&z, 16 + MAX_WBITS); rc != Z_OK)
        return fail(rc == Z_MEM_ERROR ? Errc::NoMemory : Errc::Damaged, "gzip: cannot start inflate");
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    PageBuffer out;
    // Room only: the pages not written are never touched, and a lying trailer costs nothing.
    out.reserve(std::min(stated, limit) + 1);
    std::size_t consumed = 0, released = 0;
    for (;;) {
        const std::size_t in_now = std::min(in.size() - consumed, kStep);
        z.next_in = in.data() + consumed;
        z.avail_in = static_cast<uInt>(in_now);
        z.next_out = out.room(kStep);
        z.avail_out = static_cast<uInt>(kStep);
        const int rc = inflate(&z, Z_NO_FLUSH);
        consumed += in_now - z.avail_in;
        out.commit(kStep - z.avail_out);
        if (out.size() > limit) return too_large();
        if (rc == Z_STREAM_END) return out;
        if (rc == Z_MEM_ERROR) return fail(Errc::NoMemory, "gzip: not enough memory to inflate");
        if (rc == Z_BUF_ERROR && consumed == in.size())
            return fail(Errc::Damaged, "gzip: unexpected end of compressed data");
        if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(Errc::Damaged, "gzip: the compressed data is damaged");
        if (consumed - released >= kStep) {
            in.discard(released, consumed);
            released = consumed / 4096 * 4096;
        }
    }
}

}  // namespace

Result<PageBuffer> gunzip_pages(PageBuffer compressed, std::size_t limit, bool one_pass) try {
    const auto data = compressed.bytes();
    const std::size_t stated = gzip_stated_size(data);
    if (one_pass && inflates_in_one_pass(stated, data.size())) return inflate_bounded<PageBuffer>(data, limit);
    return inflate_releasing(compressed, stated, limit);
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "gzip: not enough memory to inflate");
}

namespace {

// One piece of the input deflated on its own, primed with the 32 KiB before it so that
// matches reach across the seam. Every piece but the last ends on a byte boundary without
// closing the stream, so the pieces laid end to end are one deflate stream.
struct Piece {
    std::span<const std::uint8_t> in;
    std::span<const std::uint8_t> before;
    bool last = false;
    PageBuffer own;  // for a streamed piece: its copy of `before` and `in`
    PageBuffer out;
    std::uint32_t crc = 0;
    bool ok = false;
    bool no_memory = false;  // zlib could not have its state
    // Set last by run(): the piece's thread touches nothing of it after.
    std::atomic<bool> done{false};

    void run() {
        deflate_piece();
        done.store(true, std::memory_order_release);
    }

    void deflate_piece() {
        crc = static_cast<std::uint32_t>(libdeflate_crc32(0, in.data(), in.size()));
        z_stream z{};
        z.zalloc = wiping_alloc;
        z.zfree = wiping_free;
        // The fastest level: a fifth larger than the default, in a third of the time.
        if (const int rc = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
            no_memory = rc == Z_MEM_ERROR;
            return;
        }
        if (before.empty() || deflateSetDictionary(&z, before.data(), static_cast<uInt>(before.size())) == Z_OK) {
            z.next_in = const_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.capacity());
            const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            ok = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
            out.commit(z.total_out);
        }
        deflateEnd(&z);
    }
};

constexpr std::size_t kMinPiece = std::size_t{1} << 20;
constexpr std::size_t kMaxPiece = std::size_t{64} << 20;  // well within zlib's 32-bit counts

constexpr std::size_t kWindow = 32 * 1024;

void put_le32(SecureBytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::size_t deflate_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

constexpr std::uint8_t kMemberHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};  // deflate, fastest, Unix

std::unexpected<Error> piece_failed(const Piece& p) {
    return fail(p.no_memory ? Errc::NoMemory : Errc::Write, "gzip: compression failed");
}

// The gzip member of deflated pieces, in order, of `total` bytes of input.
Result<SecureBytes> member(std::span<const Piece* const> pieces, std::size_t total) {
    std::size_t size = 10 + 8;
    std::uint32_t crc = 0;
    for (const Piece* p : pieces) {
        if (!p->ok) return piece_failed(*p);
        size += p->out.size();
        crc = static_cast<std::uint32_t>(crc32_combine(crc, p->crc, static_cast<z_off_t>(p->in.size())));
    }
    SecureBytes out;
    out.reserve(size);
    out.insert(out.end(), std::begin(kMemberHeader), std::end(kMemberHeader));
    for (const Piece* p : pieces) out.insert(out.end(), p->out.data(), p->out.data() + p->out.size());
    put_le32(out, crc);
    put_le32(out, static_cast<std::uint32_t>(total));
    return out;
}

}  // namespace

// A large input is deflated in pieces on several threads; the result is one ordinary gzip
// member, as any reader expects.
Result<SecureBytes> gzip(std::span<const std::uint8_t> data) try {
    const std::size_t threads = deflate_threads();
    const std::size_t piece = std::clamp((data.size() + threads - 1) / threads, kMinPiece, kMaxPiece);
    const std::size_t count = std::max<std::size_t>(1, (data.size() + piece - 1) / piece);
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        Piece& p = pieces[i];
        const std::size_t at = i * piece;
        p.in = data.subspan(std::min(at, data.size()), std::min(piece, data.size() - std::min(at, data.size())));
        p.before = data.subspan(at - std::min(at, kWindow), std::min(at, kWindow));
        p.last = i + 1 == count;
        // Room for the worst case (stored blocks and the flush marker); only what is written is
        // ever touched.
        p.out.reserve(compressBound(static_cast<uLong>(p.in.size())) + 64);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&pieces, &next] {
        for (std::size_t i = next++; i < pieces.size(); i = next++) pieces[i].run();
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads);  // a running thread is never dropped by a failing push
    for (std::size_t t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.push_back(start_beside(work));
        } catch (const std::system_error&) {
            break;  // the threads already running and this one do the rest
        }
    }
    work();
    for (auto& h : helpers) h.join();
    std::vector<const Piece*> order;
    for (const Piece& p : pieces) order.push_back(&p);
    return member(order, data.size());
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "gzip: not enough memory to compress");
}

struct GzipStream::State {
    explicit State(ByteSink sink) : out(std::move(sink)) {}

    ByteSink out;
    std::vector<std::unique_ptr<Piece>> pieces;
    std::vector<std::thread> threads;  // of each piece; none for one deflated here
    std::size_t handed = 0;            // the pieces before this one are handed on
    // Four pieces at once keep up with the writer; each more would hold another piece's copy.
    std::size_t at_once = std::min<std::size_t>(deflate_threads(), 4);
    std::size_t total = 0;
    std::uint32_t crc = 0;
    std::optional<Error> failed;  // the first failure; nothing is handed on after it

    void emit(std::span<const std::uint8_t> bytes) {
        if (failed || bytes.empty()) return;
        if (auto r = out(bytes); !r) failed = r.error();
    }

    // Buffers of pieces already handed on, written again by the next ones: pages already
    // faulted in cost nothing more, where each new mapping would be faulted in anew.
    std::vector<PageBuffer> spare;
    PageBuffer reused(std::size_t capacity) {
        if (spare.empty()) return PageBuffer(capacity);
        PageBuffer b = std::move(spare.back());
        spare.pop_back();
        b.clear();
        b.reserve(capacity);
        return b;
    }
    void put_back(PageBuffer& b) {
        if (b.capacity() > 0) spare.push_back(std::move(b));
        b = PageBuffer();
    }

    // Deflates the piece of `in`, with the window of input before it: on a thread of its own
    // once fewer than `at_once` are not yet handed on, or here for the last one, as this
    // thread would only wait for it.
    void start(std::span<const std::uint8_t> in, bool last) {
        hand_on_done();
        auto p = std::make_unique<Piece>();
        const std::size_t before = pieces.empty() ? 0 : std::min(kWindow, pieces.back()->in.size());
        p->own = reused(before + in.size());
        if (before > 0) p->own.append(pieces.back()->in.data() + pieces.back()->in.size() - before, before);
        p->own.append(in.data(), in.size());
        p->before = p->own.bytes().first(before);
        p->in = p->own.bytes().subspan(before);
        p->last = last;
        p->out = reused(compressBound(static_cast<uLong>(in.size())) + 64);
        total += in.size();
        if (pieces.empty()) emit(kMemberHeader);
        if (pieces.size() - handed >= at_once) wait_oldest();
        // The piece before keeps its input until this one has its window.
        if (!pieces.empty() && handed >= pieces.size()) put_back(pieces.back()->own);
        // Room first, so that each piece has its thread's place and no running thread is dropped.
        pieces.reserve(pieces.size() + 1);
        threads.reserve(threads.size() + 1);
        Piece* const piece = p.get();
        pieces.push_back(std::move(p));
        std::thread helper;
        if (!last) {
            try {
                helper = start_beside([piece] { piece->run(); });
            } catch (const std::exception&) {
                // no thread: deflated here
            }
        }
        const bool here = !helper.joinable();
        threads.push_back(std::move(helper));
        if (here) piece->run();
    }
    // The oldest piece not handed on, deflated, is handed on and its output dropped.
    void hand_on_oldest() {
        Piece& p = *pieces[handed];
        if (!p.ok && !failed) failed = piece_failed(p).error();
        crc = static_cast<std::uint32_t>(crc32_combine(crc, p.crc, static_cast<z_off_t>(p.in.size())));
        emit(p.out.bytes());
        put_back(p.out);
        // Its input is not needed any more once the next piece has copied its window.
        if (handed + 1 < pieces.size()) put_back(p.own);
        ++handed;
    }
    // The pieces deflated so far, in order, handed on without waiting for the others: their
    // encryption and HMAC are done while the rest deflate.
    void hand_on_done() {
        while (handed < pieces.size() && pieces[handed]->done.load(std::memory_order_acquire)) hand_on_oldest();
    }
    void wait_oldest() {
        if (threads[handed].joinable()) threads[handed].join();
        hand_on_oldest();
    }
    void wait_all() {
        while (handed < pieces.size()) wait_oldest();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
};

GzipStream::GzipStream(ByteSink out) : state_(std::make_unique<State>(std::move(out))) {}

GzipStream::~GzipStream() { state_->wait_all(); }

void GzipStream::add(std::span<const std::uint8_t> piece) {
    if (!piece.empty()) state_->start(piece, false);
}

Result<void> GzipStream::finish(std::span<const std::uint8_t> last) try {
    state_->start(last, true);
    state_->wait_all();
    SecureBytes trailer;
    put_le32(trailer, state_->crc);
    put_le32(trailer, static_cast<std::uint32_t>(state_->total));
    state_->emit(trailer);
    if (state_->failed) return std::unexpected(*state_->failed);
    return {};
} catch (const std::bad_alloc&) {
    state_->wait_all();
    return fail(Errc::NoMemory, "gzip: not enough memory to compress");
}

}  // namespace kdbx
