#include "kdbx/secret_heap.h"

#include <botan/mem_ops.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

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

// Slot sizes: steps of 16 bytes (also their alignment) up to 1 KiB, where nearly every value
// falls, then powers of two up to the slot limit.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kFineLimit = 1024;
constexpr std::size_t kFineClasses = kFineLimit / kGrain;
constexpr std::size_t kClasses = kFineClasses + std::bit_width(kSecretSlotLimit / kFineLimit) - 1;
// The first mapping is small, for the few secrets of a session without a vault; the next ones
// are larger, so that a vault's values take few mappings.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kChunk = std::size_t{2} << 20;
// A block of pages of its own starts with its mapping's size and whether it is locked.
constexpr std::size_t kPagesHeader = 64;

constexpr std::size_t class_of(std::size_t bytes) {
    if (bytes <= kFineLimit) return (bytes + kGrain - 1) / kGrain - 1;
    return kFineClasses - 1 + (std::bit_width(bytes - 1) - std::bit_width(kFineLimit - 1));
}
constexpr std::size_t class_size(std::size_t c) {
    return c < kFineClasses ? (c + 1) * kGrain : kFineLimit << (c - kFineClasses + 1);
}
static_assert(class_size(kClasses - 1) == kSecretSlotLimit && class_of(kSecretSlotLimit) == kClasses - 1);

std::size_t page_size() {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

std::size_t pages_for(std::size_t bytes) {
    const std::size_t page = page_size();
    if (bytes > SIZE_MAX - kPagesHeader - page) throw std::bad_alloc();
    return (bytes + kPagesHeader + page - 1) / page * page;
}

// Locked memory of the process before the heap's first mapping: Botan's own pool, set up here
// first so that it gets its room whatever size it was given, and anything else locked by then.
std::size_t locked_by_others() {
    Botan::deallocate_memory(Botan::allocate_memory(1, 1), 1, 1);
    std::size_t kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmLck: %zu kB", &kib) == 1) break;
        std::fclose(f);
    }
    return kib << 10;
}

// A free slot holds zeros but for these words: the next free slot of its class, and in a chain of
// them on the shared lists, the next chain in the first slot and the chain's length in the second
// (so that taking a chain need not walk it).
struct FreeSlot {
    FreeSlot* next;
    FreeSlot* next_chain;
};
static_assert(sizeof(FreeSlot) <= kGrain);

void set_length(FreeSlot* first, std::size_t n) {
    if (first->next) first->next->next_chain = reinterpret_cast<FreeSlot*>(n);
}
std::size_t length_of(const FreeSlot* first) {
    return first->next ? reinterpret_cast<std::uintptr_t>(first->next->next_chain) : 1;
}

// What a thread keeps to itself per class: at most kCacheBytes and kCacheSlots, handed to and from
// the shared lists half of that at a time. Classes too large to keep two get no cache.
constexpr std::size_t kCacheBytes = 4096;
constexpr std::size_t kCacheSlots = 32;
constexpr std::array<std::uint16_t, kClasses> kCacheCap = [] {
    std::array<std::uint16_t, kClasses> cap{};
    for (std::size_t c = 0; c < kClasses; ++c) {
        const std::size_t slots = std::min(kCacheSlots, kCacheBytes / class_size(c));
        cap[c] = static_cast<std::uint16_t>(slots < 2 ? 0 : slots);
    }
    return cap;
}();

class SecretHeap {
public:
    // One slot of class `c` from the shared lists, else fresh.
    void* take_shared(std::size_t c) {
        const std::lock_guard lock(mu_);
        if (FreeSlot* s = chains_[c]) {
            if (FreeSlot* rest = s->next) {
                const std::size_t n = length_of(s);
                rest->next_chain = s->next_chain;
                set_length(rest, n - 1);
                chains_[c] = rest;
            } else {
                chains_[c] = s->next_chain;
            }
            s->next = s->next_chain = nullptr;  // the slot holds zeros again, as it did when it was cut
            return s;
        }
        return cut(class_size(c), 1).first;
    }

    // Up to `count` slots of class `c` for a thread's cache, linked: a chain from the shared
    // lists, else fresh slots cut at once. Returns the first and how many.
    std::pair<FreeSlot*, std::size_t> take_batch(std::size_t c, std::size_t count) {
        const std::size_t size = class_size(c);
        FreeSlot* chain = nullptr;
        std::pair<std::uint8_t*, std::size_t> fresh;
        {
            const std::lock_guard lock(mu_);
            chain = chains_[c];
            if (chain) {
                chains_[c] = chain->next_chain;
            } else {
                fresh = cut(size, count);
            }
        }
        if (chain) {
            const std::size_t n = length_of(chain);
            chain->next_chain = nullptr;
            if (chain->next) chain->next->next_chain = nullptr;
            return {chain, n};
        }
        for (std::size_t i = 0; i + 1 < fresh.second; ++i)
            reinterpret_cast<FreeSlot*>(fresh.first + i * size)->next =
                reinterpret_cast<FreeSlot*>(fresh.first + (i + 1) * size);
        return {reinterpret_cast<FreeSlot*>(fresh.first), fresh.second};
    }

    // `n` wiped slots of class `c`, linked from `first`, onto the shared lists as one chain.
    void give_back_chain(std::size_t c, FreeSlot* first, std::size_t n) noexcept {
        set_length(first, n);
        const std::lock_guard lock(mu_);
        first->next_chain = chains_[c];
        chains_[c] = first;
    }

    // Pages of their own for a large block; fresh pages hold zeros.
    void* take_pages(std::size_t bytes) {
        const std::size_t size = pages_for(bytes);
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        (void)::madvise(p, size, MADV_DONTDUMP);
        auto* const base = static_cast<std::uint8_t*>(p);
        const std::size_t header[2] = {size, lock(base, size)};
        std::memcpy(base, header, sizeof header);
        return base + kPagesHeader;
    }

    void give_back_pages(void* p, std::size_t bytes) noexcept {
        auto* const base = static_cast<std::uint8_t*>(p) - kPagesHeader;
        std::size_t header[2];
        std::memcpy(header, base, sizeof header);
        Botan::secure_scrub_memory(p, bytes);
        ::munmap(base, header[0]);
        if (header[1]) {
            const std::lock_guard lock(mu_);
            locked_ -= header[0];
        }
    }

private:
    // Up to `count` fresh slots of `size` bytes side by side, at least one; with the lock held.
    std::pair<std::uint8_t*, std::size_t> cut(std::size_t size, std::size_t count) {
        if (static_cast<std::size_t>(end_ - next_) < size) grow();
        const std::size_t n = std::min(count, static_cast<std::size_t>(end_ - next_) / size);
        std::uint8_t* const p = next_;
        next_ += n * size;
        return {p, n};
    }

    // What is left of the current mapping is abandoned: a new one serves from here on.
    void grow() {
        const std::size_t size = next_ ? kChunk : kFirstChunk;
        void* const mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto* const p = static_cast<std::uint8_t*>(mapped);
        (void)::madvise(p, size, MADV_DONTDUMP);
        lock_held(p, size);
        next_ = p;
        end_ = p + size;
    }

    bool lock(void* p, std::size_t size) {
        const std::lock_guard lock(mu_);
        return lock_held(p, size);
    }

    // Locked while that stays within RLIMIT_MEMLOCK beside what the process had locked before;
    // past it the pages may be swapped out, as the heap's are, but stay out of core dumps and are
    // wiped all the same. Each page is locked as it is first touched: a mapping locked at once
    // would be faulted in whole, used or not.
    bool lock_held(void* p, std::size_t size) {
        if (!others_known_) {
            others_ = locked_by_others();
            others_known_ = true;
        }
        rlimit limit{};
        if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
        if (limit.rlim_cur != RLIM_INFINITY && others_ + locked_ + size > limit.rlim_cur) return false;
        if (::mlock2(p, size, MLOCK_ONFAULT) != 0 && ::mlock(p, size) != 0) return false;
        locked_ += size;
        return true;
    }

    std::mutex mu_;
    std::array<FreeSlot*, kClasses> chains_{};
    std::uint8_t* next_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::size_t locked_ = 0;
    std::size_t others_ = 0;
    bool others_known_ = false;
};

// Never destroyed: secrets may be freed during the process's exit, by any thread.
SecretHeap& heap() {
    static SecretHeap* const h = new SecretHeap;
    return *h;
}

// A thread's own free slots, so that most takes and give-backs touch no lock. Trivially
// destructible, so that it can be asked at any time up to the thread's very end; its slots go
// back to the shared lists when the thread exits (CacheReturn), after which the thread is served
// from the shared lists.
struct ThreadCache {
    enum State : std::uint8_t { kUnused, kLive, kGone };
    std::array<FreeSlot*, kClasses> free{};
    std::array<std::uint16_t, kClasses> count{};
    State state = kUnused;
};
constinit thread_local ThreadCache t_cache;

struct CacheReturn {
    ~CacheReturn() {
        t_cache.state = ThreadCache::kGone;
        for (std::size_t c = 0; c < kClasses; ++c) {
            if (FreeSlot* s = std::exchange(t_cache.free[c], nullptr)) heap().give_back_chain(c, s, t_cache.count[c]);
            t_cache.count[c] = 0;
        }
    }
};

// The calling thread's cache, or null once it is gone.
ThreadCache* cache() {
    if (t_cache.state == ThreadCache::kLive) [[likely]]
        return &t_cache;
    if (t_cache.state == ThreadCache::kGone) return nullptr;
    // The first use on this thread: its destructor is registered now, to run at the thread's exit.
    thread_local CacheReturn on_exit;
    t_cache.state = ThreadCache::kLive;
    return &t_cache;
}

void* take(std::size_t bytes) {
    const std::size_t c = class_of(bytes);
    ThreadCache* const tc = kCacheCap[c] ? cache() : nullptr;
    if (!tc) return heap().take_shared(c);
    FreeSlot* s = tc->free[c];
    if (s) {
        --tc->count[c];
    } else {
        const auto [first, n] = heap().take_batch(c, kCacheCap[c] / 2);
        s = first;
        tc->count[c] = static_cast<std::uint16_t>(n - 1);
    }
    tc->free[c] = s->next;
    s->next = nullptr;  // the slot holds zeros again, as it did when it was cut
    return s;
}

void give_back(void* p, std::size_t bytes) noexcept {
    const std::size_t c = class_of(bytes);
    Botan::secure_scrub_memory(p, class_size(c));
    auto* const s = static_cast<FreeSlot*>(p);
    ThreadCache* const tc = kCacheCap[c] ? cache() : nullptr;
    if (!tc) return heap().give_back_chain(c, s, 1);
    if (tc->count[c] == kCacheCap[c]) {
        // Full: the half freed last goes back to the shared lists as one chain.
        const std::size_t half = kCacheCap[c] / 2;
        FreeSlot* const first = tc->free[c];
        FreeSlot* last = first;
        for (std::size_t i = 1; i < half; ++i) last = last->next;
        tc->free[c] = last->next;
        last->next = nullptr;
        tc->count[c] = static_cast<std::uint16_t>(tc->count[c] - half);
        heap().give_back_chain(c, first, half);
    }
    s->next = tc->free[c];
    tc->free[c] = s;
    ++tc->count[c];
}

}  // namespace

void* secret_allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    // Under the address sanitizer every secret gets a block of its own, which it can watch.
    if (!QUILLMAR_SECRET_SLOTS) return Botan::allocate_memory(bytes, 1);
    return bytes <= kSecretSlotLimit ? take(bytes) : heap().take_pages(bytes);
}

void secret_free(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (!QUILLMAR_SECRET_SLOTS) return Botan::deallocate_memory(p, bytes, 1);
    if (bytes <= kSecretSlotLimit) return give_back(p, bytes);
    heap().give_back_pages(p, bytes);
}

std::size_t secret_fit(std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (!QUILLMAR_SECRET_SLOTS) return bytes;
    if (bytes <= kSecretSlotLimit) return class_size(class_of(bytes));
    const std::size_t page = page_size();
    if (bytes > SIZE_MAX - kPagesHeader - page) return bytes;
    return (bytes + kPagesHeader + page - 1) / page * page - kPagesHeader;
}

}  // namespace kdbx
