#include "kdbx/inflate_ahead.h"

#include "kdbx/bytes.h"
#include "kdbx/fault_ahead.h"
#include "kdbx/gzip.h"
#include "kdbx/helper_thread.h"
#include "kdbx/stack_scrub.h"
#include "kdbx/zlib_memory.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

namespace kdbx {
namespace {

// What the helper inflates in one call before the reader hears of it: small enough that the
// reader starts soon (the first call shorter still), large enough that zlib's copy of its
// window after each call costs little.
constexpr std::size_t kStep = std::size_t{512} << 10, kFirstStep = std::size_t{32} << 10;

}  // namespace

bool InflateAhead::suits(const PageBuffer& compressed, std::size_t limit) {
    const std::size_t stated = gzip_stated_size(compressed.bytes());
    // The one-pass inflate's own bounds: deflate's largest ratio, and the limit with a byte to
    // spare; the compressed bytes are within zlib's 32-bit counts below the limit's quarter.
    return stated >= kMinContent && stated < limit && inflates_in_one_pass(stated, compressed.size()) &&
           stated < compressed.size() * kDeflateMaxRatio && compressed.size() < UINT32_MAX;
}

std::unique_ptr<InflateAhead> InflateAhead::start(PageBuffer& compressed) {
    std::unique_ptr<InflateAhead> a(new InflateAhead);
    a->room_ = gzip_stated_size(compressed.bytes()) + 1;
    a->content_.reserve(a->room_);
    a->out_ = a->content_.room(a->room_);
    a->compressed_ = std::move(compressed);
    try {
        a->thread_ = start_beside([p = a.get()] { p->run(); });
    } catch (const std::system_error&) {
        compressed = std::move(a->compressed_);
        return nullptr;
    }
    return a;
}

InflateAhead::~InflateAhead() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void InflateAhead::publish(std::size_t produced, bool ended) {
    {
        const std::lock_guard lock(mu_);
        produced_ = produced;
        ended_ = ended;
    }
    changed_.notify_all();
}

void InflateAhead::run() noexcept {
    std::size_t produced = 0;
    const auto stop_with = [&](Errc code, const char* detail) {
        failure_ = detail;
        failure_code_ = code;
        publish(produced, true);
    };
    z_stream z{};
    z.zalloc = wiping_alloc;
    z.zfree = wiping_free;
    if (const int rc = inflateInit2(&z, 16 + MAX_WBITS); rc != Z_OK) {
        stop_with(rc == Z_MEM_ERROR ? Errc::NoMemory : Errc::Damaged, "gzip: cannot start inflate");
        return;
    }
    // The member's CRC-32 is taken here with libdeflate's, several times faster than zlib's on
    // this hardware, over each step while it is still in cache; the trailer is checked at the end.
    (void)inflateValidate(&z, 0);
    std::uint32_t crc = 0;
    {
        const FaultAhead ahead(out_, FaultAhead::reach(room_, compressed_.size()));
        z.next_in = compressed_.data();
        z.avail_in = static_cast<uInt>(compressed_.size());
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) {
                stop_with(Errc::Damaged, "gzip: inflate stopped");
                break;
            }
            // The first step is short, so that the reader can start at once.
            const std::size_t room = std::min(produced == 0 ? kFirstStep : kStep, room_ - produced);
            z.next_out = out_ + produced;
            z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t now = room - z.avail_out;
            crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, out_ + produced, now));
            produced += now;
            if (rc == Z_STREAM_END) {
                // A content as long as the room is longer than the trailer says.
                end_ = produced == room_ ? End::NoFit : End::Done;
                const std::span<const std::uint8_t> trailer(z.next_in - 8, 8);
                if (end_ == End::Done && (load_le<std::uint32_t>(trailer.first(4)) != crc ||
                                          load_le<std::uint32_t>(trailer.last(4)) != static_cast<std::uint32_t>(produced))) {
                    stop_with(Errc::Damaged, "gzip: the compressed data is damaged");
                    break;
                }
                publish(produced, true);
                break;
            }
            if (rc == Z_MEM_ERROR) {
                stop_with(Errc::NoMemory, "gzip: not enough memory to inflate");
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                stop_with(Errc::Damaged, "gzip: the compressed data is damaged");
                break;
            }
            if (produced == room_) {
                end_ = End::NoFit;
                publish(produced, true);
                break;
            }
            if (z.avail_in == 0 && z.avail_out != 0) {
                // Input gone before the stream's end, as the whole-buffer inflate reports it.
                stop_with(Errc::Damaged, "gzip: the compressed data is damaged");
                break;
            }
            publish(produced, false);
        }
    }
    inflateEnd(&z);
    scrub_stack_below();
}

std::size_t InflateAhead::wait_written(std::size_t want) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return produced_ >= want || ended_; });
    return produced_;
}

std::size_t InflateAhead::wait(std::size_t want) {
    const std::size_t out = wait_written(want);
    if (out > content_.size()) content_.commit(out - content_.size());
    return content_.size();
}

Result<InflateAhead::End> InflateAhead::finish() {
    wait(SIZE_MAX);
    if (thread_.joinable()) thread_.join();
    if (failure_) return fail(failure_code_, failure_);
    return end_;
}

}  // namespace kdbx
