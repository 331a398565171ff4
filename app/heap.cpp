#include "app/heap.h"

#include <malloc.h>

#include <cstddef>

namespace app {
namespace {

constexpr std::size_t kStep = std::size_t{32} << 20;  // what the heap grows by

}  // namespace

void prepare_heap() {
    // One heap for every thread, which grows by a step at a time and keeps a step when it
    // shrinks. Together the two lower a large vault's peak memory by some 4 %; the time is the
    // same (bench/README.md).
    if (mallopt(M_ARENA_MAX, 1) != 1) return;
    (void)mallopt(M_TOP_PAD, static_cast<int>(kStep));
}

}  // namespace app
