#include "kdbx/page_buffer.h"

#include <botan/mem_ops.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace kdbx {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

std::size_t page_size() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t round_up(std::size_t n) {
    const std::size_t page = page_size();
    if (n > SIZE_MAX - page) throw std::bad_alloc();
    return (n + page - 1) / page * page;
}

// A new mapping of at least `size` bytes (updated to what is mapped). A large one starts and ends
// on huge-page boundaries, so that huge pages can back all of it rather than its middle only.
void* map_fresh(std::size_t& size) {
    constexpr int kProt = PROT_READ | PROT_WRITE, kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (size < kHuge || size > SIZE_MAX - 2 * kHuge) return ::mmap(nullptr, size, kProt, kFlags, -1, 0);
    const std::size_t aligned = (size + kHuge - 1) / kHuge * kHuge;
    void* p = ::mmap(nullptr, aligned + kHuge, kProt, kFlags, -1, 0);
    if (p == MAP_FAILED) return p;
    auto* const base = static_cast<std::uint8_t*>(p);
    const std::size_t head = (kHuge - reinterpret_cast<std::uintptr_t>(base) % kHuge) % kHuge;
    if (head > 0) ::munmap(base, head);
    ::munmap(base + head + aligned, kHuge - head);
    size = aligned;
    return base + head;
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
    }
    return *this;
}

void PageBuffer::grow(std::size_t more) {
    if (more > SIZE_MAX - size_) throw std::bad_alloc();
    std::size_t wanted = round_up(std::max({size_ + more, capacity_ + capacity_ / 2, std::size_t{64} << 10}));
    void* p = data_ ? ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE) : map_fresh(wanted);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Kept out of core dumps, as the wiping allocator's memory is; large buffers in huge pages,
    // where the system offers them, so that filling them takes few page faults.
    (void)::madvise(p, wanted, MADV_DONTDUMP);
    if (wanted >= kHuge) (void)::madvise(p, wanted, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = wanted;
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
    ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace kdbx
