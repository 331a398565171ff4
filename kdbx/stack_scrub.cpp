#include "kdbx/stack_scrub.h"

#include <string.h>

namespace kdbx {

// Not inlined, so that its frame lies below the caller's; explicit_bzero is never elided.
[[gnu::noinline]] void scrub_stack_below() noexcept {
    unsigned char below[kStackScrubBytes];
    explicit_bzero(below, sizeof below);
    asm volatile("" : : "r"(below) : "memory");
}

}  // namespace kdbx
