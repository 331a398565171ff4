#include "app/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace app {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;
constexpr std::size_t kStep = std::size_t{32} << 20;  // what the heap grows by
// Smaller blocks come from the heap, never from a mapping of their own: malloc's threshold
// starts there and only rises.
constexpr std::size_t kMapThreshold = 128 * 1024;

}  // namespace

void prepare_heap() {
    // One heap for every thread: the others' heaps grow a few pages at a time, which huge
    // pages cannot back. It grows by a step at a time, and keeps a step when it shrinks.
    if (mallopt(M_ARENA_MAX, 1) != 1 || mallopt(M_TOP_PAD, static_cast<int>(kStep)) != 1) return;
    // A block just larger than the heap's free top makes malloc grow the heap now, by a
    // step, which can then be advised.
    const std::size_t top = mallinfo2().keepcost;
    if (top + 4096 >= kMapThreshold) return;
    auto* const before = static_cast<std::uint8_t*>(::sbrk(0));
    void* const block = std::malloc(top + 4096);
    auto* const after = static_cast<std::uint8_t*>(::sbrk(0));
    if (block && before != reinterpret_cast<std::uint8_t*>(-1) && after > before) {
        auto* const from = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(before) + kHuge - 1) / kHuge * kHuge);
        if (after > from) (void)::madvise(from, static_cast<std::size_t>(after - from), MADV_HUGEPAGE);
    }
    std::free(block);
}

}  // namespace app
