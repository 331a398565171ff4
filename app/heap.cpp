#include "app/heap.h"

#include <malloc.h>

#include <cstddef>

namespace app {
namespace {

constexpr std::size_t kStep = std::size_t{32} << 20;  // what the heap grows by

}  // namespace

void prepare_heap() {
    // At most four heaps, so that the thread reading a large document's later part gets one of
    // its own beside the main thread's and the inflate's rather than waiting on theirs for
    // every value it reads (with two it shared one). Each grows by a step at a time and keeps
    // a step when it shrinks (bench/README.md).
    if (mallopt(M_ARENA_MAX, 4) != 1) return;
    (void)mallopt(M_TOP_PAD, static_cast<int>(kStep));
}

}  // namespace app
