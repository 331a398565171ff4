// Wiping what returned calls left on a thread's stack.
//
// Copies of secrets outlive the frames that held them: most of all, the dynamic loader's lazy
// binding saves every vector register on the stack of a thread that calls a library function
// for the first time, and the registers still hold whatever a copy of a secret just moved
// through them. A thread that handled a secret wipes the stack below its caller's frame.
#pragma once

#include <cstddef>

namespace kdbx {

// How far below the caller's frame the stack is wiped: deeper than a command and the
// loader's register save reach, little enough to cost about a microsecond.
inline constexpr std::size_t kStackScrubBytes = std::size_t{32} << 10;

void scrub_stack_below() noexcept;

}  // namespace kdbx
