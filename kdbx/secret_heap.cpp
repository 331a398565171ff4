#include "kdbx/secret_heap.h"

#include <botan/mem_ops.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMAR_SECRET_SLOTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMAR_SECRET_SLOTS 0
#endif
#endif
#ifndef QUILLMAR_SECRET_SLOTS
#define QUILLMAR_SECRET_SLOTS 1
#endif

namespace kdbx {
namespace {

constexpr std::size_t kGrain = 16;  // slot sizes step by this, which is also their alignment
constexpr std::size_t kClasses = kSecretSlotLimit / kGrain;
// The first mapping is small, for the few secrets of a session without a vault; the next ones
// are each one huge page where the system offers them, so that a vault's values take a page
// fault every 2 MiB rather than every 4 KiB.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kChunk = std::size_t{2} << 20;
// Locked memory left to Botan's own pool (its largest), which holds the keys.
constexpr std::size_t kBotanPool = std::size_t{512} << 10;

struct FreeSlot {
    FreeSlot* next;
};

class SlotHeap {
public:
    void* take(std::size_t bytes) {
        const std::size_t c = (bytes + kGrain - 1) / kGrain - 1;
        const std::lock_guard lock(mu_);
        if (FreeSlot* s = free_[c]) {
            free_[c] = s->next;
            s->next = nullptr;  // the slot holds zeros again, as it did when it was cut
            return s;
        }
        const std::size_t size = (c + 1) * kGrain;
        if (static_cast<std::size_t>(end_ - next_) < size) grow();
        void* p = next_;
        next_ += size;
        return p;
    }

    void give_back(void* p, std::size_t bytes) noexcept {
        const std::size_t c = (bytes + kGrain - 1) / kGrain - 1;
        Botan::secure_scrub_memory(p, (c + 1) * kGrain);
        auto* s = static_cast<FreeSlot*>(p);
        const std::lock_guard lock(mu_);
        s->next = free_[c];
        free_[c] = s;
    }

private:
    // What is left of the current mapping is abandoned: a new one serves from here on. Fresh
    // pages hold zeros.
    void grow() {
        const std::size_t size = next_ ? kChunk : kFirstChunk;
        auto* p = static_cast<std::uint8_t*>(map(size));
        (void)::madvise(p, size, MADV_DONTDUMP);
        if (size == kChunk) (void)::madvise(p, size, MADV_HUGEPAGE);
        // Locked while that leaves Botan's pool its room under RLIMIT_MEMLOCK; past it, the
        // pages may be swapped out, as the heap's are. Each page is locked as it is first
        // touched: a mapping locked at once would be faulted in whole, used or not.
        rlimit limit{};
        if (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 &&
            (limit.rlim_cur == RLIM_INFINITY || locked_ + size + kBotanPool <= limit.rlim_cur) &&
            (::mlock2(p, size, MLOCK_ONFAULT) == 0 || ::mlock(p, size) == 0))
            locked_ += size;
        next_ = p;
        end_ = p + size;
    }

    // A mapping of `size` bytes, on a boundary of its size.
    static void* map(std::size_t size) {
        constexpr int kProt = PROT_READ | PROT_WRITE, kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
        void* p = ::mmap(nullptr, 2 * size, kProt, kFlags, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        auto* const base = static_cast<std::uint8_t*>(p);
        const std::size_t head = (size - reinterpret_cast<std::uintptr_t>(base) % size) % size;
        if (head > 0) ::munmap(base, head);
        ::munmap(base + head + size, size - head);
        return base + head;
    }

    std::mutex mu_;
    std::array<FreeSlot*, kClasses> free_{};
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::size_t locked_ = 0;
};

// Never destroyed: secrets may be freed during the process's exit, by any thread.
SlotHeap& slots() {
    static SlotHeap* const heap = new SlotHeap;
    return *heap;
}

}  // namespace

void* secret_allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    // Under the address sanitizer every secret gets a block of its own, which it can watch.
    if (QUILLMAR_SECRET_SLOTS && bytes <= kSecretSlotLimit) return slots().take(bytes);
    return Botan::allocate_memory(bytes, 1);
}

void secret_free(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (QUILLMAR_SECRET_SLOTS && bytes <= kSecretSlotLimit) return slots().give_back(p, bytes);
    Botan::deallocate_memory(p, bytes, 1);
}

}  // namespace kdbx
