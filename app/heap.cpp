#include "app/heap.h"

#include <malloc.h>

#include <cstddef>

namespace app {
namespace {

constexpr std::size_t kStep = std::size_t{32} << 20;  // what the heap grows by

}  // namespace

void prepare_heap() {
    // Two heaps: the main thread's, and one that the threads beside it share, so that the
    // thread reading a large document's later part does not wait on the main thread's heap
    // for every value it reads. Each grows by a step at a time and keeps a step when it
    // shrinks. Together these keep a large vault's peak memory some 4 % below the defaults'
    // (bench/README.md).
    if (mallopt(M_ARENA_MAX, 2) != 1) return;
    (void)mallopt(M_TOP_PAD, static_cast<int>(kStep));
}

}  // namespace app
