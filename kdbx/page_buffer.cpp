#include "kdbx/page_buffer.h"

#include <botan/mem_ops.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace kdbx {
namespace {

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t round_up(std::size_t n) {
    const std::size_t page = page_size();
    if (n > SIZE_MAX - page) throw std::bad_alloc();
    return (n + page - 1) / page * page;
}

// A new mapping of `size` bytes.
void* map_fresh(std::size_t size) {
    return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// The mappings of released buffers, wiped, kept for the buffers that come next: their pages are
// already faulted in, where each page of a fresh mapping is faulted in on its first write
// (about a microsecond a page here), and unmapping costs as well. A save that follows an open
// writes its pieces into the pages the open's document had, and what a save releases at its end
// is not unmapped while the process goes on. 16 MiB at most are kept, most of them never
// written (room reserved but not used), so less than that stays resident.
class Kept {
public:
    static constexpr std::size_t kLimit = std::size_t{16} << 20;
    // A rest smaller than this stays with the range taken rather than being kept.
    static constexpr std::size_t kSmallest = std::size_t{64} << 10;

    struct Range {
        std::uint8_t* at = nullptr;
        std::size_t size = 0;
    };

    // The smallest kept range of at least `size` bytes, cut to `size` when the rest is worth
    // keeping; an empty range when none is large enough.
    Range take(std::size_t size) {
        const std::lock_guard lock(mutex_);
        auto best = ranges_.end();
        for (auto r = ranges_.begin(); r != ranges_.end(); ++r)
            if (r->size >= size && (best == ranges_.end() || r->size < best->size)) best = r;
        if (best == ranges_.end()) return {};
        Range out{best->at, best->size - size < kSmallest ? best->size : size};
        best->at += out.size;
        best->size -= out.size;
        if (best->size == 0) ranges_.erase(best);
        total_ -= out.size;
        return out;
    }
    // Whether the range, already wiped, is kept; the caller unmaps it otherwise.
    bool keep(std::uint8_t* at, std::size_t size) noexcept {
        const std::lock_guard lock(mutex_);
        if (size > kLimit - total_) return false;
        try {
            ranges_.push_back({at, size});
        } catch (const std::bad_alloc&) {
            return false;
        }
        total_ += size;
        return true;
    }

    void unmap_all() noexcept {
        const std::lock_guard lock(mutex_);
        for (const Range& r : ranges_) ::munmap(r.at, r.size);
        ranges_.clear();
        total_ = 0;
    }

private:
    std::mutex mutex_;
    std::vector<Range> ranges_;
    std::size_t total_ = 0;
};

// Never destroyed: buffers may be released as the process ends.
Kept& kept() {
    static Kept* const k = new Kept;
    return *k;
}

}  // namespace

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        watch_at_ = SIZE_MAX;
        watcher_ = nullptr;
    }
    return *this;
}

void PageBuffer::grow(std::size_t more) {
    if (more > SIZE_MAX - size_) throw std::bad_alloc();
    std::size_t wanted = round_up(std::max({size_ + more, capacity_ + capacity_ / 2, std::size_t{64} << 10}));
    void* p = nullptr;
    if (data_) {
        p = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    } else if (const auto k = kept().take(wanted); k.at) {
        data_ = k.at;
        capacity_ = k.size;
        return;
    } else {
        p = map_fresh(wanted);
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Kept out of core dumps, as the wiping allocator's memory is. Small pages, not huge ones:
    // see app/heap.h.
    (void)::madvise(p, wanted, MADV_DONTDUMP);
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = wanted;
}

void PageBuffer::unmap_kept() noexcept { kept().unmap_all(); }

void PageBuffer::discard(std::size_t from, std::size_t to) noexcept { give_back(from, std::min(to, size_)); }

void PageBuffer::drop_front(std::size_t n) noexcept {
    constexpr std::size_t kKept = std::size_t{4} << 20;
    if (n == 0) return;
    const std::size_t before = size_;
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
    if (watcher_) watch_at_ = (size_ / watch_every_ + 1) * watch_every_;
    give_back(std::max(size_, kKept), before);
}

// Wipes the whole pages within bytes [from, to) and gives them back to the system.
void PageBuffer::give_back(std::size_t from, std::size_t to) noexcept {
    const std::size_t page = page_size();
    const std::size_t first = (from + page - 1) / page * page, last = to / page * page;
    if (first >= last) return;
    Botan::secure_scrub_memory(data_ + first, last - first);
    (void)::madvise(data_ + first, last - first, MADV_DONTNEED);
}

void PageBuffer::release() {
    if (!data_) return;
    // Pages never written to are not resident and hold nothing; the rest are wiped. Should the
    // system not tell, every page is.
    const std::size_t page = page_size();
    const std::size_t pages = capacity_ / page;
    unsigned char resident[1024];
    for (std::size_t first = 0; first < pages; first += sizeof resident) {
        const std::size_t n = std::min(pages - first, sizeof resident);
        std::uint8_t* at = data_ + first * page;
        const bool known = ::mincore(at, n * page, resident) == 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!known || (resident[i] & 1)) Botan::secure_scrub_memory(at + i * page, page);
        }
    }
    if (!kept().keep(data_, capacity_)) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace kdbx
